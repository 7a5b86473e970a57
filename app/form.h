#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "app/toolkit.h"
#include "cipher/cipher.h"
#include "ciphers/registry.h"

namespace encdec::app {

struct FileJob;

// The main window's behaviour: the algorithm list, the text, swap and file
// actions, and their error display, written against the toolkit interface.
// The window owns at most one cipher object, created afresh on every choice
// in the list. File work runs on a worker thread while the controls that
// would start more work are disabled.
class frmOsn {
 public:
  // algorithms: the list's items after "Select", in order.
  frmOsn(Toolkit& toolkit, std::span<const Algorithm> algorithms);
  ~frmOsn();
  frmOsn(const frmOsn&) = delete;
  frmOsn& operator=(const frmOsn&) = delete;

  // Event handlers.
  void Load();
  void cmbTypes_Click();
  void cmdEncrypt_Click();
  void cmdDecrypt_Click();
  void cmdSwap_Click();
  void cmdFile_Click();
  void Command1_Click();
  void cmdCancel_Click();
  void FileDropped(const std::filesystem::path& file);
  void QueryUnload();

  // True when an algorithm is selected and its cipher object exists;
  // otherwise tells the user, focuses the list and returns false.
  bool Check();

  bool HasCipher() const { return cipher_ != nullptr; }
  bool Busy() const { return job_ != nullptr; }

  // The names file actions write to.
  static std::filesystem::path EncryptedName(const std::filesystem::path& source,
                                             const std::u16string& item);
  static std::filesystem::path DecryptedName(const std::filesystem::path& source);

 private:
  void TransformText(Direction dir);
  void PickAndTransformFile(Direction dir);
  void StartFileWork(Direction dir, const std::filesystem::path& source);
  void FinishFileWork(const std::shared_ptr<FileJob>& job);
  void StopFileWork();
  void SetBusy(bool busy);

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  // Shared with a running file job, which keeps it alive past a new choice.
  std::shared_ptr<Cipher> cipher_;
  std::shared_ptr<FileJob> job_;
};

}  // namespace encdec::app
