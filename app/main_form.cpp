#include "app/main_form.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "cipher/error.h"
#include "ciphers/naming.h"
#include "jobs/batch.h"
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

// Whether the code page takes every character: only then do the text
// operations reach the cipher, whose first step sets the key.
bool FitsCodePage(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t ch) { return CharToAnsi(ch) >= 0; });
}

// A source that is a pipe, a device or a socket: refused before any work
// starts, as reading a pipe could block the worker. (A folder is the file
// operations' own to refuse.)

// What a failed file job's message box says under the system's message: the
// file, and what usually lies behind such a failure.
std::u16string FileFailureDetails(const std::filesystem::path& file, const std::u16string& cause) {
  std::u16string details = u"File: " + ShownPath(file);
  if (!cause.empty()) details += u"\nLikely cause: " + cause + u".";
  return details;
}

}  // namespace

// One file job, shared by the window and the worker thread. The worker
// writes the outcome; the window reads it after the worker has returned.
struct FileWork {
  enum class Outcome { kDone, kCancelled, kFailed };

  Job job;
  SecretText password;
  std::shared_ptr<Cipher> cipher;
  JobObserver observer;
  std::atomic<bool> cancel{false};
  // Set once the first piece is done: the cipher's stream is open, so a
  // non-empty password has become the object's key.
  std::atomic<bool> key_applied{false};
  // The worker's own: the input's length and the last percentage sent.
  std::uint64_t size = 0;
  int percent_sent = -1;

  Outcome outcome = Outcome::kDone;
  std::u16string message;
  std::u16string cause;

  void Run() {
    try {
      RunJob(job, *cipher, password.View(), observer);
      outcome = Outcome::kDone;
    } catch (const Cancelled&) {
      outcome = Outcome::kCancelled;
    } catch (const std::bad_alloc&) {
      outcome = Outcome::kFailed;
      message = u"Not enough memory";
    } catch (const std::exception& e) {
      outcome = Outcome::kFailed;
      message = ShownMessage(e);
      cause = ShownText(LikelyCause(e, job.direction));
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

void MainForm::OfferFiles(const std::vector<std::filesystem::path>& files) {
  offered_.insert(offered_.end(), files.begin(), files.end());
  OfferNextFile();
}

void MainForm::OfferNextFile() {
  while (!offered_.empty() && !Busy()) {
    if (toolkit_.ListIndex() <= 0 && !ChooseAlgorithmFromName(offered_.front())) {
      Check();  // asks for a choice; the file waits for it
      return;
    }
    const std::filesystem::path file = offered_.front();
    offered_.pop_front();
    OnFileDropped(file);
  }
}

bool MainForm::ChooseAlgorithmFromName(const std::filesystem::path& file) {
  const std::string& name = file.native();
  for (std::size_t i = 0; i < algorithms_.size(); ++i) {
    if (name.ends_with(std::string(algorithms_[i].item) + std::string(kEncryptedEnding))) {
      choosing_from_name_ = true;
      toolkit_.SetListIndex(static_cast<int>(i) + 1);
      choosing_from_name_ = false;
      return true;
    }
  }
  return false;
}

void MainForm::ClearStatus() {
  if (!Busy()) toolkit_.SetStatus(u"");
}

bool MainForm::PasswordReady(std::u16string_view password) {
  if (!password.empty() || key_given_) return true;
  toolkit_.MessageBox(
      u"A password is needed: type one in the password box.\nAn empty box reuses "
      u"the password of an earlier action, but none has been given since " +
          toolkit_.ItemText(toolkit_.ListIndex()) + u" was chosen.",
      u"Password needed", MessageIcon::kWarning);
  toolkit_.SetFocus(Control::kPassword);
  return false;
}

void MainForm::OnAlgorithmChosen() {
  cipher_.reset();
  key_given_ = false;
  ClearStatus();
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
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning);
    return;
  }
  if (!choosing_from_name_) OfferNextFile();  // files that waited for the user's choice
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
  ClearStatus();
  if (!Check()) return;
  const std::u16string text = toolkit_.Text(Control::kInputText);
  const SecretText secret = toolkit_.Password();
  const std::u16string_view password = secret.View();
  if (!PasswordReady(password)) return;
  // The key is set from the password unless the code page refuses a text first.
  if (!password.empty() && FitsCodePage(password) && FitsCodePage(text)) key_given_ = true;
  try {
    toolkit_.SetText(Control::kOutputText, dir == Direction::kEncrypt
                                               ? EncryptString(*cipher_, text, password)
                                               : DecryptString(*cipher_, text, password));
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning);
  } catch (...) {
    toolkit_.MessageBox(u"Unknown error", u"", MessageIcon::kWarning);
  }
}

void MainForm::Swap() {
  ClearStatus();
  toolkit_.SetText(Control::kInputText, toolkit_.Text(Control::kOutputText));
  toolkit_.SetText(Control::kOutputText, u"");
}

void MainForm::PickAndTransformFile(Direction dir) {
  if (Busy() || !Check() || !PasswordReady(toolkit_.Password().View())) return;
  OpenRequest request{u"All files (*.*)|*.*", u"Select the file 2 Encrypt", kOpenFlags};
  if (dir == Direction::kDecrypt) {
    request.filter = EncryptedFilesFilter(ChosenAlgorithm()) + u"|All files (*)|*";
    request.title = u"Select the file 2 Decrypt";
  }
  const std::filesystem::path file = toolkit_.ShowOpen(request);
  if (file.empty()) return;
  StartFileWork(dir, file);
}

void MainForm::OnFileDropped(const std::filesystem::path& file) {
  if (Busy()) return;
  if (toolkit_.ListIndex() <= 0) ChooseAlgorithmFromName(file);
  if (!Check() || !PasswordReady(toolkit_.Password().View())) return;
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
  work->password = toolkit_.Password();
  work->cipher = cipher_;
  // Runs on the worker thread: a cancel request abandons the job between two
  // pieces; the percentage reaches the window through its queue.
  std::weak_ptr<FileWork> running = work;
  FileWork* raw = work.get();
  work->observer.check_cancel = [raw] {
    if (raw->cancel) throw Cancelled();
  };
  auto show_percent = [this, running](int percent) {
    toolkit_.PostToUi([this, running, percent] {
      if (work_ && work_ == running.lock()) toolkit_.SetProgress(percent);
    });
  };
  work->observer.progress = show_percent;
  // Algorithms without a Progress event show the share of the input done.
  const bool bytes_show_progress = !ChosenAlgorithm().reports_progress;
  work->observer.started = [raw](std::uint64_t size) { raw->size = size; };
  work->observer.input_done = [raw, show_percent, bytes_show_progress](std::uint64_t done) {
    raw->key_applied = true;
    if (!bytes_show_progress || raw->size == 0) return;
    const int percent =
        static_cast<int>(std::min<std::uint64_t>(done, raw->size) * 100 / raw->size);
    if (percent == raw->percent_sent) return;
    raw->percent_sent = percent;
    show_percent(percent);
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
  if (work->key_applied && !work->password.View().empty()) key_given_ = true;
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
      toolkit_.MessageBox(work->message, u"", MessageIcon::kWarning,
                          FileFailureDetails(work->job.source, work->cause));
      break;
  }
  OfferNextFile();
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
  SetBusy(false);
}

void MainForm::SetBusy(bool busy) {
  for (Control control : kWorkControls) toolkit_.SetEnabled(control, !busy);
  if (busy) toolkit_.SetProgress(0);
  toolkit_.ShowProgress(busy);
}

void MainForm::OnClose() {
  offered_.clear();
  StopFileWork();
  cipher_.reset();
}

}  // namespace encdec::app
