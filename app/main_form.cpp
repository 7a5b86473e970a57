#include "app/main_form.h"

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>

#include "cipher/error.h"
#include "ciphers/naming.h"
#include "jobs/job.h"
#include "text/cipher_text.h"
#include "text/codepage.h"

namespace encdec::app {

namespace {

constexpr std::u16string_view kSelectItem = u"Select";
constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

// The controls that would start more work, disabled while a file job runs.
constexpr Control kWorkControls[] = {Control::kAlgorithmList, Control::kEncryptText,
                                     Control::kDecryptText, Control::kEncryptFile,
                                     Control::kDecryptFile};

// UTF-8 from messages and file names; bytes that are not UTF-8 (a file name
// can hold any) are shown one character each rather than refused.
std::u16string ShownText(std::string_view utf8) {
  try {
    return Utf8ToUtf16(utf8);
  } catch (const Error&) {
    std::u16string text;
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

// One file job, shared by the window and the worker thread. The worker
// writes the outcome; the window reads it after the worker has returned.
struct FileWork {
  enum class Outcome { kDone, kCancelled, kFailed };

  Job job;
  std::u16string password;
  std::shared_ptr<Cipher> cipher;
  JobObserver observer;
  std::atomic<bool> cancel{false};

  Outcome outcome = Outcome::kDone;
  std::u16string message;

  void Run() {
    try {
      RunJob(job, *cipher, password, observer);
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

MainForm::MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms)
    : toolkit_(toolkit), algorithms_(algorithms) {
  toolkit_.OnClick(Control::kAlgorithmList, [this] { OnAlgorithmChosen(); });
  toolkit_.OnClick(Control::kEncryptText, [this] { TransformText(Direction::kEncrypt); });
  toolkit_.OnClick(Control::kDecryptText, [this] { TransformText(Direction::kDecrypt); });
  toolkit_.OnClick(Control::kSwap, [this] { Swap(); });
  toolkit_.OnClick(Control::kEncryptFile, [this] { PickAndTransformFile(Direction::kEncrypt); });
  toolkit_.OnClick(Control::kDecryptFile, [this] { PickAndTransformFile(Direction::kDecrypt); });
  toolkit_.OnClick(Control::kCancel, [this] { OnCancel(); });
  toolkit_.OnFileDropped([this](const std::filesystem::path& file) { OnFileDropped(file); });
  toolkit_.OnClose([this] { OnClose(); });
}

MainForm::~MainForm() {
  StopFileWork();
}

void MainForm::Load() {
  toolkit_.InsertItem(0, std::u16string(kSelectItem));
  for (const Algorithm& algorithm : algorithms_) toolkit_.AddItem(ShownText(algorithm.item));
  toolkit_.SetListIndex(0);
}

void MainForm::OnAlgorithmChosen() {
  cipher_.reset();
  const int index = toolkit_.ListIndex();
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

bool MainForm::Check() {
  const int index = toolkit_.ListIndex();
  if (index <= 0) {
    toolkit_.MessageBox(u"Select the enc/dec algorithm !", u"Error", MessageIcon::kInformation);
    toolkit_.SetFocus(Control::kAlgorithmList);
    return false;
  }
  if (cipher_ == nullptr) {
    toolkit_.MessageBox(toolkit_.ItemText(index) + u" is not available in this build.", u"Error",
                        MessageIcon::kInformation);
    toolkit_.SetFocus(Control::kAlgorithmList);
    return false;
  }
  return true;
}

const Algorithm& MainForm::ChosenAlgorithm() const {
  return algorithms_[toolkit_.ListIndex() - 1];
}

void MainForm::TransformText(Direction dir) {
  if (Busy()) return;
  try {
    if (!Check()) return;
    const std::u16string text = toolkit_.Text(Control::kInputText);
    const std::u16string password = toolkit_.Text(Control::kPassword);
    toolkit_.SetText(Control::kOutputText, dir == Direction::kEncrypt
                                               ? EncryptString(*cipher_, text, password)
                                               : DecryptString(*cipher_, text, password));
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e));
  } catch (...) {
    toolkit_.MessageBox(u"Unknown error");
  }
}

void MainForm::Swap() {
  toolkit_.SetText(Control::kInputText, toolkit_.Text(Control::kOutputText));
  toolkit_.SetText(Control::kOutputText, u"");
}

void MainForm::PickAndTransformFile(Direction dir) {
  if (Busy() || !Check()) return;
  OpenRequest request{u"All files (*.*)|*.*", u"Select the file 2 Encrypt", kOpenFlags};
  if (dir == Direction::kDecrypt) {
    request.filter = EncryptedFilesFilter(ChosenAlgorithm());
    request.title = u"Select the file 2 Decrypt";
  }
  const std::filesystem::path file = toolkit_.ShowOpen(request);
  if (file.empty()) return;
  StartFileWork(dir, file);
}

void MainForm::OnFileDropped(const std::filesystem::path& file) {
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

void MainForm::StartFileWork(Direction dir, const std::filesystem::path& source) {
  auto work = std::make_shared<FileWork>();
  work->job = PlanFileJob(dir, &ChosenAlgorithm(), source);
  work->password = toolkit_.Text(Control::kPassword);
  work->cipher = cipher_;
  // Runs on the worker thread: a cancel request abandons the job between two
  // pieces; the percentage reaches the window through its queue.
  std::weak_ptr<FileWork> running = work;
  FileWork* raw = work.get();
  work->observer.check_cancel = [raw] {
    if (raw->cancel) throw Cancelled();
  };
  work->observer.progress = [this, running](std::int32_t percent) {
    toolkit_.PostToUi([this, running, percent] {
      if (work_ && work_ == running.lock()) toolkit_.SetProgress(percent);
    });
  };
  work_ = work;

  SetBusy(true);
  toolkit_.SetStatus((dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ") +
                     ShownPath(source) + u" …");
  toolkit_.RunInBackground([work] { work->Run(); }, [this, work] { FinishFileWork(work); });
}

void MainForm::FinishFileWork(const std::shared_ptr<FileWork>& work) {
  if (work_ != work) return;  // already stopped by the window's closing
  work_.reset();
  SetBusy(false);
  switch (work->outcome) {
    case FileWork::Outcome::kDone:
      toolkit_.SetStatus(
          (work->job.direction == Direction::kEncrypt ? u"Encrypted to " : u"Decrypted to ") +
          ShownPath(work->job.dest));
      break;
    case FileWork::Outcome::kCancelled:
      toolkit_.SetStatus(u"Cancelled; nothing was written.");
      break;
    case FileWork::Outcome::kFailed:
      toolkit_.SetStatus(u"");
      toolkit_.MessageBox(work->message);
      break;
  }
}

void MainForm::OnCancel() {
  if (!work_) return;
  work_->cancel = true;
  toolkit_.SetStatus(u"Cancelling …");
}

void MainForm::StopFileWork() {
  if (!work_) return;
  work_->cancel = true;
  toolkit_.WaitForBackground();
  work_.reset();
}

void MainForm::SetBusy(bool busy) {
  for (Control control : kWorkControls) toolkit_.SetEnabled(control, !busy);
  if (busy) toolkit_.SetProgress(0);
  toolkit_.ShowProgress(busy);
}

void MainForm::OnClose() {
  StopFileWork();
  cipher_.reset();
}

}  // namespace encdec::app
