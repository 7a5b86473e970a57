#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

  // Offers files one after the other as if each had been dropped on the
  // window (the files named on the program's command line). A file whose name
  // tells its algorithm chooses it when the list has none; otherwise the file
  // waits for the user's choice in the list.
  void OfferFiles(const std::vector<std::filesystem::path>& files);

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

  void OfferNextFile();
  bool ChooseAlgorithmFromName(const std::filesystem::path& file);
  // True when the password box holds a password, or when an empty box may
  // reuse one already given to the current object; otherwise says that a
  // password is needed.
  bool PasswordReady(std::u16string_view password);
  void ClearStatus();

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
  // Whether the current object has received a key from a non-empty password.
  // A new object has the all-zero key of its class, which nobody chose.
  bool key_given_ = false;
  std::deque<std::filesystem::path> offered_;
  bool choosing_from_name_ = false;
};

}  // namespace encdec::app
