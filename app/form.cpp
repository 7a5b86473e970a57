/*
 * Runs the main window's text and file encryption through a Toolkit. The algorithm list holds
 * Select and then the algorithms; choosing one creates cipher_, which Check requires before any
 * action. Text actions run at once. File actions build a FileJob that shares cipher_, run it
 * through RunInBackground, report progress through PostToUi, and end in FinishFileWork. job_ marks
 * the running job, and StopFileWork cancels it and waits before the window goes.
 */
#include "app/form.h"

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>

#include "cipher/codepage.h"
#include "cipher/error.h"

namespace encdec::app {

namespace {

constexpr std::u16string_view kSelectItem = u"Select";
constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

// The controls that would start more work, disabled while a file job runs.
constexpr Control kWorkControls[] = {Control::cmbTypes, Control::cmdEncrypt, Control::cmdDecrypt,
                                     Control::cmdFile, Control::Command1};

// UTF-8 from messages and file names; bytes that are not UTF-8 (a file name
// can hold any) are shown one character each rather than refused.
std::u16string ShownText(std::string_view utf8) {
  try {
    return Utf8ToUtf16(utf8);
  } catch (const Error&) {
    std::u16string text;
    // Each byte becomes the code unit of the same value: byte 0xE9 becomes U+00E9, one character
    // per byte.
    for (char byte : utf8) text.push_back(static_cast<unsigned char>(byte));
    return text;
  }
}

std::u16string ShownPath(const std::filesystem::path& path) {
  return ShownText(path.native());
}

std::u16string ShownMessage(const std::exception& e) {
  return ShownText(e.what());
}

}  // namespace

// One file operation, shared by the window and the worker thread. The worker
// writes the outcome; the window reads it after the worker has returned.
struct FileJob {
  enum class Outcome { kDone, kCancelled, kFailed };

  Direction dir;
  std::filesystem::path source;
  std::filesystem::path dest;
  std::u16string password;
  std::shared_ptr<Cipher> cipher;
  std::atomic<bool> cancel{false};

  Outcome outcome = Outcome::kDone;
  std::u16string message;

  // Runs synchronously on the worker. A Cancelled thrown from the progress handler is caught first
  // and ends the job as cancelled.
  void Run() {
    try {
      if (dir == Direction::kEncrypt) {
        cipher->EncryptFile(source, dest, password);
      } else {
        cipher->DecryptFile(source, dest, password);
      }
      outcome = Outcome::kDone;
    } catch (const Cancelled&) {
      outcome = Outcome::kCancelled;
    } catch (const std::exception& e) {
      outcome = Outcome::kFailed;
      message = ShownMessage(e);
    } catch (...) {
      outcome = Outcome::kFailed;
      message = u"Unknown error";
    }
  }
};

frmOsn::frmOsn(Toolkit& toolkit, std::span<const Algorithm> algorithms)
    : toolkit_(toolkit), algorithms_(algorithms) {}

frmOsn::~frmOsn() {
  StopFileWork();
}

void frmOsn::Load() {
  // Select sits at index 0, so list index i names algorithms_[i - 1].
  toolkit_.InsertItem(0, std::u16string(kSelectItem));
  for (const Algorithm& algorithm : algorithms_) toolkit_.AddItem(ShownText(algorithm.item));
  toolkit_.SetListIndex(0);
}

void frmOsn::cmbTypes_Click() {
  // Dropped first, so a failed or unavailable choice leaves no cipher and Check refuses later
  // actions.
  cipher_.reset();
  const int index = toolkit_.ListIndex();
  // Select and out-of-range indexes leave no cipher.
  if (index < 1 || index > static_cast<int>(algorithms_.size())) return;
  const Algorithm& algorithm = algorithms_[index - 1];
  if (algorithm.create == nullptr) {
    toolkit_.MessageBox(ShownText(algorithm.item) + u" is not available in this build.", u"Error",
                        MessageIcon::kInformation);
    return;
  }
  try {
    cipher_ = algorithm.create();
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e));
  }
}

bool frmOsn::Check() {
  const int index = toolkit_.ListIndex();
  // Index 0 is Select; any lower index is refused as well.
  if (index <= 0) {
    toolkit_.MessageBox(u"Select the enc/dec algorithm !", u"Error", MessageIcon::kInformation);
    toolkit_.SetFocus(Control::cmbTypes);
    return false;
  }
  if (cipher_ == nullptr) {
    toolkit_.MessageBox(toolkit_.ItemText(index) + u" is not available in this build.", u"Error",
                        MessageIcon::kInformation);
    toolkit_.SetFocus(Control::cmbTypes);
    return false;
  }
  return true;
}

void frmOsn::cmdEncrypt_Click() {
  TransformText(Direction::kEncrypt);
}

void frmOsn::cmdDecrypt_Click() {
  TransformText(Direction::kDecrypt);
}

void frmOsn::TransformText(Direction dir) {
  // A text action would use cipher_ while a running file job uses the same object on the worker
  // thread.
  if (Busy()) return;
  try {
    if (!Check()) return;
    const std::u16string text = toolkit_.Text(Control::txtIn);
    const std::u16string password = toolkit_.Text(Control::txtPass);
    // The password is read on each call, so a text action uses the box's current content.
    toolkit_.SetText(Control::txtOut, dir == Direction::kEncrypt
                                          ? cipher_->EncryptString(text, password)
                                          : cipher_->DecryptString(text, password));
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e));
  } catch (...) {
    toolkit_.MessageBox(u"Unknown error");
  }
}

void frmOsn::cmdSwap_Click() {
  toolkit_.SetText(Control::txtIn, toolkit_.Text(Control::txtOut));
  toolkit_.SetText(Control::txtOut, u"");
}

void frmOsn::cmdFile_Click() {
  PickAndTransformFile(Direction::kEncrypt);
}

void frmOsn::Command1_Click() {
  PickAndTransformFile(Direction::kDecrypt);
}

void frmOsn::PickAndTransformFile(Direction dir) {
  if (Busy() || !Check()) return;
  OpenRequest request{u"All files (*.*)|*.*", u"Select the file 2 Encrypt", kOpenFlags};
  if (dir == Direction::kDecrypt) {
    const std::u16string item = toolkit_.ItemText(toolkit_.ListIndex());
    // For item Tea the filter reads Tea (Tea)|*.*.ENCRYPTED, which matches the names EncryptedName
    // gives.
    request.filter = item + u" (" + item + u")|*.*.ENCRYPTED";
    request.title = u"Select the file 2 Decrypt";
  }
  const std::filesystem::path file = toolkit_.ShowOpen(request);
  // Nothing chosen, so no work starts.
  if (file.empty()) return;
  StartFileWork(dir, file);
}

void frmOsn::FileDropped(const std::filesystem::path& file) {
  // A drop is refused while busy or without an algorithm, before the user is asked anything.
  if (Busy() || !Check()) return;
  switch (toolkit_.AskFileAction(file)) {
    case FileAction::kEncrypt:
      StartFileWork(Direction::kEncrypt, file);
      break;
    case FileAction::kDecrypt:
      StartFileWork(Direction::kDecrypt, file);
      break;
    case FileAction::kNone:
      break;
  }
}

std::filesystem::path frmOsn::EncryptedName(const std::filesystem::path& source,
                                            const std::u16string& item) {
  std::filesystem::path dest = source;
  // The item name is appended straight after the full file name: a.txt with Tea becomes
  // a.txtTea.ENCRYPTED.
  dest += Utf16ToUtf8(item) + ".ENCRYPTED";
  return dest;
}

std::filesystem::path frmOsn::DecryptedName(const std::filesystem::path& source) {
  std::filesystem::path dest = source;
  // Only a suffix is added: a.txtTea.ENCRYPTED becomes a.txtTea.ENCRYPTED.DECRYPTED.
  dest += ".DECRYPTED";
  return dest;
}

void frmOsn::StartFileWork(Direction dir, const std::filesystem::path& source) {
  auto job = std::make_shared<FileJob>();
  job->dir = dir;
  job->source = source;
  job->dest = dir == Direction::kEncrypt
                  ? EncryptedName(source, toolkit_.ItemText(toolkit_.ListIndex()))
                  : DecryptedName(source);
  // The password is taken now, so edits to the box during the job do not reach it.
  job->password = toolkit_.Text(Control::txtPass);
  job->cipher = cipher_;
  job_ = job;

  SetBusy(true);
  toolkit_.SetStatus((dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ") +
                     ShownPath(source) + u" …");
  // Runs on the worker thread: a cancel request abandons the operation at the
  // next progress step; the percentage reaches the window through its queue.
  std::weak_ptr<FileJob> running = job;
  // The handler is set on the shared cipher_ and stays there until FinishFileWork or StopFileWork
  // clears it.
  cipher_->SetProgressHandler([this, running](std::int32_t percent) {
    // The weak_ptr lets the handler see the job without keeping it alive. Throwing here unwinds
    // the cipher's work into FileJob::Run.
    if (const auto live = running.lock(); live && live->cancel) throw Cancelled();
    toolkit_.PostToUi([this, running, percent] {
      // A percentage queued by a job that has since finished or stopped is dropped, as job_ no
      // longer matches it.
      if (job_ && job_ == running.lock()) toolkit_.SetProgress(percent);
    });
  });
  // Both callbacks capture job, which keeps it alive until both have run.
  toolkit_.RunInBackground([job] { job->Run(); }, [this, job] { FinishFileWork(job); });
}

void frmOsn::FinishFileWork(const std::shared_ptr<FileJob>& job) {
  if (job_ != job) return;  // already stopped by the window's closing
  job_.reset();
  // Clears the handler, which captures this and the finished job.
  job->cipher->SetProgressHandler({});
  SetBusy(false);
  switch (job->outcome) {
    case FileJob::Outcome::kDone:
      toolkit_.SetStatus((job->dir == Direction::kEncrypt ? u"Encrypted to " : u"Decrypted to ") +
                         ShownPath(job->dest));
      break;
    case FileJob::Outcome::kCancelled:
      toolkit_.SetStatus(u"Cancelled; nothing was written.");
      break;
    case FileJob::Outcome::kFailed:
      toolkit_.SetStatus(u"");
      toolkit_.MessageBox(job->message);
      break;
  }
}

void frmOsn::cmdCancel_Click() {
  if (!job_) return;
  // Only sets the flag. The worker sees it at its next progress step, so the job may still finish.
  job_->cancel = true;
  toolkit_.SetStatus(u"Cancelling …");
}

void frmOsn::StopFileWork() {
  if (!job_) return;
  job_->cancel = true;
  // Waits for the worker, whose progress handler captures this, before the handler is cleared and
  // the job dropped.
  toolkit_.WaitForBackground();
  job_->cipher->SetProgressHandler({});
  job_.reset();
}

void frmOsn::SetBusy(bool busy) {
  // Cancel is not among these controls, so SetBusy leaves it usable while a job runs.
  for (Control control : kWorkControls) toolkit_.SetEnabled(control, !busy);
  // The bar is reset before it shows, so it never starts at the last job's percentage.
  if (busy) toolkit_.SetProgress(0);
  toolkit_.ShowProgress(busy);
}

void frmOsn::QueryUnload() {
  // Stops any file job first, waiting for its worker, and only then drops cipher_.
  StopFileWork();
  cipher_.reset();
}

}  // namespace encdec::app
