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
#include "secure/secret.h"

namespace encdec::app {

struct FileWork;
class BatchWork;

// The main window's behaviour: the algorithm list, the text, swap and file
// actions, and their error display, written against the toolkit interface.
// The window owns at most one cipher object, created afresh on every choice
// in the list. File work runs on a worker thread while the controls that
// would start more work are disabled: one file with the window's object, or
// several (chosen together, dropped together, or a folder's) as one batch.
// A file to decrypt while no algorithm is chosen is identified, and what was
// found is offered.
class MainForm {
 public:
  // Registers the form's handlers with the toolkit. algorithms: the list's
  // items after "Select", in order. parallel: the jobs of a batch run at once.
  MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms, unsigned parallel = 0);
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
  bool Busy() const { return work_ != nullptr || batch_ != nullptr; }

 private:
  void OnAlgorithmChosen();
  void OnFilesDropped(const std::vector<std::filesystem::path>& dropped);
  void OnFileDropped(const std::filesystem::path& file);
  void OnCancel();
  void OnClose();

  void OfferNextFile();
  // The list index of an item, or -1 when the list has none of that text.
  int IndexOf(std::string_view item) const;
  // Chooses an item without offering the files that wait for a choice.
  void ChooseQuietly(int index);
  bool ChooseAlgorithmFromName(const std::filesystem::path& file);
  // True when the password box holds a password, or when an empty box may
  // reuse one already given to the current object; otherwise says that a
  // password is needed.
  bool PasswordReady(std::u16string_view password);
  // The password an action uses: the box's, or, when it is empty, the one
  // the current object last received.
  SecretText EffectivePassword() const;
  void ClearStatus();
  // Sets the status line, with the warning of a password longer than the
  // chosen algorithm uses after it.
  void ShowStatus(const std::u16string& text);

  void TransformText(Direction dir);
  void Swap();
  void PickAndTransformFile(Direction dir);
  // Decrypting while no algorithm is chosen: the file is identified.
  void PickAndIdentifyFile();
  void OfferIdentified(const std::filesystem::path& file);
  void RefuseUnidentified(const std::filesystem::path& file, const std::u16string& why);
  const Algorithm& ChosenAlgorithm() const;
  void StartFileWork(Direction dir, const std::filesystem::path& source);
  void FinishFileWork(const std::shared_ptr<FileWork>& work);
  void StartBatch(Direction dir, const std::vector<std::filesystem::path>& roots);
  void FinishBatch(const std::shared_ptr<BatchWork>& batch);
  void StopFileWork();
  void SetBusy(bool busy);

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  unsigned parallel_;
  // Shared with running file work, which keeps it alive past a new choice.
  std::shared_ptr<Cipher> cipher_;
  std::shared_ptr<FileWork> work_;
  std::shared_ptr<BatchWork> batch_;
  // The last non-empty password the current object received as its key;
  // empty while it has none. A new object has the all-zero key of its class,
  // which nobody chose. A batch, whose jobs have objects of their own, uses
  // it when the box is empty.
  SecretText given_password_;
  std::deque<std::filesystem::path> offered_;
  bool choosing_quietly_ = false;
};

}  // namespace encdec::app
