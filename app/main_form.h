#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "app/toolkit.h"
#include "cipher/cipher.h"
#include "ciphers/registry.h"

namespace encdec::app {

struct FileWork;

// The main window's behaviour: the algorithm list, the text, swap and file
// actions, and their error display, written against the toolkit interface.
// The window owns at most one cipher object, created afresh on every choice
// in the list. File work runs on a worker thread while the controls that
// would start more work are disabled.
class MainForm {
 public:
  // Registers the form's handlers with the toolkit. algorithms: the list's
  // items after "Select", in order.
  MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms);
  ~MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // Fills the list and chooses "Select".
  void Load();

  // True when an algorithm is selected and its cipher object exists;
  // otherwise tells the user, focuses the list and returns false.
  bool Check();

  bool HasCipher() const { return cipher_ != nullptr; }
  bool Busy() const { return work_ != nullptr; }

 private:
  void OnAlgorithmChosen();
  void OnFileDropped(const std::filesystem::path& file);
  void OnCancel();
  void OnClose();

  void TransformText(Direction dir);
  void Swap();
  void PickAndTransformFile(Direction dir);
  const Algorithm& ChosenAlgorithm() const;
  void StartFileWork(Direction dir, const std::filesystem::path& source);
  void FinishFileWork(const std::shared_ptr<FileWork>& work);
  void StopFileWork();
  void SetBusy(bool busy);

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  // Shared with running file work, which keeps it alive past a new choice.
  std::shared_ptr<Cipher> cipher_;
  std::shared_ptr<FileWork> work_;
};

}  // namespace encdec::app
