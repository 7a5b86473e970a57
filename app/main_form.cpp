#include "app/main_form.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/batch_work.h"
#include "cipher/error.h"
#include "ciphers/identify.h"
#include "ciphers/naming.h"
#include "io/file_sample.h"
#include "jobs/batch.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace {

constexpr std::u16string_view kSelectItem = u"Select";
constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

// The controls that would start more work, disabled while a file job runs.
constexpr Control kWorkControls[] = {Control::kAlgorithmList, Control::kEncryptText,
                                     Control::kDecryptText, Control::kEncryptFile,
                                     Control::kDecryptFile};

// UTF-8 from messages and file names, with what could mislead the eye
// escaped as \xNN: control characters and bytes that are not UTF-8 (a file
// name can hold any).
std::u16string ShownText(std::string_view utf8) {
  return Utf8ToUtf16(encdec::ShownMessage(utf8));
}

std::u16string ShownPath(const std::filesystem::path& path) {
  return Utf8ToUtf16(ShownName(path));
}

std::u16string ShownMessage(const std::exception& e) {
  return ShownText(e.what());
}

// Whether the algorithm's key is set from this password, or refused first:
// the legacy algorithms take the code page's characters, age any text.
bool KeyTakes(const Algorithm& algorithm, std::u16string_view password) {
  return algorithm.IsAge() || FitsCodePage(password);
}

// The direction the user answered a dropped file's question with, if any.
std::optional<Direction> ChosenDirection(FileAction action) {
  if (action == FileAction::kEncrypt) return Direction::kEncrypt;
  if (action == FileAction::kDecrypt) return Direction::kDecrypt;
  return std::nullopt;
}

// A file's name alone, as questions name it.
std::u16string ShownFileName(const std::filesystem::path& file) {
  return ShownPath(file.filename());
}

bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// What a file is, under a password: one of the legacy algorithms, age, or
// several or none of them.
Identification IdentifyWithPassword(const std::filesystem::path& file,
                                    std::u16string_view password) {
  return IdentifyFile(*MakeFormatIdentifier(password), file);
}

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

MainForm::MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms, unsigned parallel)
    : toolkit_(toolkit),
      algorithms_(algorithms),
      parallel_(parallel != 0 ? parallel : DefaultParallelism()) {
  toolkit_.OnClick(Control::kAlgorithmList, [this] { OnAlgorithmChosen(); });
  toolkit_.OnClick(Control::kEncryptText, [this] { TransformText(Direction::kEncrypt); });
  toolkit_.OnClick(Control::kDecryptText, [this] { TransformText(Direction::kDecrypt); });
  toolkit_.OnClick(Control::kSwap, [this] { Swap(); });
  toolkit_.OnClick(Control::kEncryptFile, [this] { PickAndTransformFile(Direction::kEncrypt); });
  toolkit_.OnClick(Control::kDecryptFile, [this] { PickAndTransformFile(Direction::kDecrypt); });
  toolkit_.OnClick(Control::kCancel, [this] { OnCancel(); });
  toolkit_.OnFilesDropped(
      [this](const std::vector<std::filesystem::path>& dropped) { OnFilesDropped(dropped); });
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
    OnFilesDropped({file});  // a folder as one batch, as when dropped
  }
}

int MainForm::IndexOf(std::string_view item) const {
  for (std::size_t i = 0; i < algorithms_.size(); ++i) {
    if (algorithms_[i].item == item) return static_cast<int>(i) + 1;
  }
  return -1;
}

void MainForm::ChooseQuietly(int index) {
  choosing_quietly_ = true;
  toolkit_.SetListIndex(index);
  choosing_quietly_ = false;
}

bool MainForm::ChooseAlgorithmFromName(const std::filesystem::path& file) {
  const Algorithm* named = FormatFromName(file);
  const int index = named != nullptr ? IndexOf(named->item) : -1;
  if (index < 0) return false;
  ChooseQuietly(index);
  return true;
}

void MainForm::ClearStatus() {
  if (!Busy()) toolkit_.SetStatus(u"");
}

void MainForm::ShowStatus(const std::u16string& text) {
  const int index = toolkit_.ListIndex();
  std::u16string warning;
  if (index >= 1 && index <= static_cast<int>(algorithms_.size())) {
    const Algorithm& algorithm = ChosenAlgorithm();
    const std::size_t limit = algorithm.password_limit;
    if (limit != 0 && EffectivePassword().View().size() > limit) {
      warning = ShownText(algorithm.item) + u" uses only the first " +
                ShownText(std::to_string(limit)) +
                u" characters of a password; the rest does not count.";
    }
  }
  if (text.empty() || warning.empty()) {
    toolkit_.SetStatus(text + warning);
  } else {
    toolkit_.SetStatus(text + u" \u2014 " + warning);
  }
}

SecretText MainForm::EffectivePassword() const {
  SecretText password = toolkit_.Password();
  if (password.View().empty()) password.Assign(given_password_.View());
  return password;
}

bool MainForm::PasswordReady(std::u16string_view password) {
  if (!password.empty() || !given_password_.View().empty()) return true;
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
  given_password_.Clear();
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
  if (!choosing_quietly_) OfferNextFile();  // files that waited for the user's choice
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
  ShowStatus(u"");
  // The key is set from the password unless the code page refuses a text first.
  const Algorithm& algorithm = ChosenAlgorithm();
  if (!password.empty() && KeyTakes(algorithm, password) &&
      (algorithm.IsAge() || FitsCodePage(text))) {
    given_password_.Assign(password);
  }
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
  if (Busy()) return;
  if (dir == Direction::kDecrypt && toolkit_.ListIndex() <= 0 &&
      !toolkit_.Password().View().empty()) {
    PickAndIdentifyFile();
    return;
  }
  if (!Check() || !PasswordReady(toolkit_.Password().View())) return;
  OpenRequest request{u"All files (*.*)|*.*", u"Select the file 2 Encrypt",
                      kOpenFlags | kAllowMultiSelect};
  if (dir == Direction::kDecrypt) {
    request.filter = EncryptedFilesFilter(ChosenAlgorithm()) + u"|All files (*)|*";
    request.title = u"Select the file 2 Decrypt";
  }
  const std::vector<std::filesystem::path> files = toolkit_.ShowOpen(request);
  if (files.size() == 1) {
    StartFileWork(dir, files.front());
  } else if (!files.empty()) {
    StartBatch(dir, files);
  }
}

void MainForm::PickAndIdentifyFile() {
  const OpenRequest request{EncryptedFilesFilter() + u"|All files (*)|*",
                            u"Select the file 2 Decrypt", kOpenFlags};
  const std::vector<std::filesystem::path> files = toolkit_.ShowOpen(request);
  if (!files.empty()) OfferIdentified(files.front());
}

void MainForm::OfferIdentified(const std::filesystem::path& file) {
  Identification found;
  try {
    found = IdentifyWithPassword(file, toolkit_.Password().View());
  } catch (const std::exception& e) {
    RefuseUnidentified(file, ShownMessage(e));
    return;
  }
  if (found.fits.size() > 1) {
    toolkit_.MessageBox(ShownFileName(file) + u" could be " + ShownText(Describe(found)) +
                            u" under this password. Choose its algorithm in the list, then "
                            u"decrypt it again.",
                        u"", MessageIcon::kInformation, FileFailureDetails(file, {}));
    toolkit_.SetFocus(Control::kAlgorithmList);
    return;
  }
  if (!found.Certain()) {
    RefuseUnidentified(file, u"no algorithm fits it under this password");
    return;
  }
  const std::string described = Describe(found);
  const int index = IndexOf(described);
  const std::u16string item = ShownText(described);
  if (index < 0) {
    RefuseUnidentified(file, u"it looks like " + item + u", which the list does not hold");
    return;
  }
  if (!toolkit_.AskYesNo(
          ShownFileName(file) + u" looks like " + item + u". Decrypt it with " + item + u"?",
          u"Decrypt with " + item + u"?")) {
    return;
  }
  ChooseQuietly(index);  // says so when its class is not built
  if (HasCipher()) StartFileWork(Direction::kDecrypt, file);
}

void MainForm::RefuseUnidentified(const std::filesystem::path& file, const std::u16string& why) {
  toolkit_.MessageBox(
      u"Select the enc/dec algorithm !", u"Error", MessageIcon::kInformation,
      u"File: " + ShownPath(file) + u"\nIts algorithm could not be told: " + why + u".");
  toolkit_.SetFocus(Control::kAlgorithmList);
}

void MainForm::OnFilesDropped(const std::vector<std::filesystem::path>& dropped) {
  if (Busy() || dropped.empty()) return;
  if (dropped.size() == 1 && !IsFolder(dropped.front())) {
    OnFileDropped(dropped.front());
    return;
  }
  if (!Check() || !PasswordReady(toolkit_.Password().View())) return;
  if (const auto dir = ChosenDirection(toolkit_.AskFilesAction(dropped))) StartBatch(*dir, dropped);
}

void MainForm::OnFileDropped(const std::filesystem::path& file) {
  if (Busy()) return;
  if (toolkit_.ListIndex() <= 0) ChooseAlgorithmFromName(file);
  // Not an item's file by its name: a file that can be read is identified.
  if (toolkit_.ListIndex() <= 0 && !toolkit_.Password().View().empty() && IsRegularFile(file)) {
    OfferIdentified(file);
    return;
  }
  if (!Check() || !PasswordReady(toolkit_.Password().View())) return;
  if (const auto dir = ChosenDirection(toolkit_.AskFileAction(file))) StartFileWork(*dir, file);
}

void MainForm::StartFileWork(Direction dir, const std::filesystem::path& source) {
  auto work = std::make_shared<FileWork>();
  work->job = PlanFileJob(dir, &ChosenAlgorithm(), source);
  if (const std::string kept = KeptDestinationReason(work->job); !kept.empty()) {
    toolkit_.MessageBox(ShownText(kept) + u".", u"", MessageIcon::kWarning,
                        FileFailureDetails(source, {}));
    return;
  }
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
  ShowStatus((dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ") + ShownPath(source) +
             u" …");
  toolkit_.RunInBackground([work] { work->Run(); }, [this, work] { FinishFileWork(work); });
}

void MainForm::FinishFileWork(const std::shared_ptr<FileWork>& work) {
  if (work_ != work) return;  // already stopped by the window's closing
  work_.reset();
  SetBusy(false);
  if (work->key_applied && !work->password.View().empty()) {
    given_password_.Assign(work->password.View());
  }
  switch (work->outcome) {
    case FileWork::Outcome::kDone:
      ShowStatus(
          (work->job.direction == Direction::kEncrypt ? u"Encrypted to " : u"Decrypted to ") +
          ShownPath(work->job.dest));
      break;
    case FileWork::Outcome::kCancelled:
      toolkit_.SetStatus(u"Cancelled; nothing was written.");
      break;
    case FileWork::Outcome::kFailed:
      ShowStatus(u"");
      toolkit_.MessageBox(work->message, u"", MessageIcon::kWarning,
                          FileFailureDetails(work->job.source, work->cause));
      break;
  }
  OfferNextFile();
}

void MainForm::StartBatch(Direction dir, const std::vector<std::filesystem::path>& roots) {
  const Algorithm& algorithm = ChosenAlgorithm();
  const SecretText password = EffectivePassword();
  std::shared_ptr<BatchWork> batch;
  try {
    if (!algorithm.IsAge()) PasswordBytes(password.View());  // refuses what the code page cannot
    batch = std::make_shared<BatchWork>(PlanBatch(dir, algorithm, roots), algorithm,
                                        password.View(), parallel_);
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning);
    return;
  }
  batch_ = batch;
  SetBusy(true);
  const std::size_t files = batch->Plan().jobs.size();
  ShowStatus((dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ") +
             ShownText(std::to_string(files)) + (files == 1 ? u" file …" : u" files …"));
  // Runs on the worker thread; the percentage reaches the window through its queue.
  std::weak_ptr<BatchWork> running = batch;
  auto show_percent = [this, running](int percent) {
    toolkit_.PostToUi([this, running, percent] {
      if (batch_ && batch_ == running.lock()) toolkit_.SetProgress(percent);
    });
  };
  toolkit_.RunInBackground([batch, show_percent] { batch->Run(show_percent); },
                           [this, batch] { FinishBatch(batch); });
}

void MainForm::FinishBatch(const std::shared_ptr<BatchWork>& batch) {
  if (batch_ != batch) return;  // already stopped by the window's closing
  batch_.reset();
  SetBusy(false);
  const BatchSummary& summary = batch->Summary();
  if (summary.cancelled) {
    toolkit_.SetStatus(summary.done == 0
                           ? std::u16string(u"Cancelled; nothing was written.")
                           : u"Cancelled after " + ShownText(std::to_string(summary.done)) +
                                 u" done; nothing else was written.");
  } else {
    ShowStatus(SummaryLine(summary, batch->Plan().skipped));
  }
  if (summary.failures.empty()) return;
  const bool encrypting = batch->Plan().direction == Direction::kEncrypt;
  // Listed by name: the jobs ran several at a time, in no order of their own.
  std::vector<JobFailure> failures = summary.failures;
  std::stable_sort(failures.begin(), failures.end(),
                   [](const JobFailure& a, const JobFailure& b) { return a.source < b.source; });
  std::u16string details;
  for (const JobFailure& failure : failures) {
    if (!details.empty()) details += u"\n";
    details += ShownPath(failure.source) + u": " + ShownText(failure.reason);
  }
  const std::size_t failed = summary.failures.size();
  toolkit_.MessageBox(ShownText(std::to_string(failed)) + (failed == 1 ? u" file" : u" files") +
                          u" could not be " + (encrypting ? u"encrypted" : u"decrypted") +
                          u"; nothing was written for " + (failed == 1 ? u"it." : u"them."),
                      u"", MessageIcon::kWarning, details);
}

void MainForm::OnCancel() {
  if (work_) work_->cancel = true;
  if (batch_) batch_->Cancel();
  if (Busy()) toolkit_.SetStatus(u"Cancelling …");
}

void MainForm::StopFileWork() {
  if (!Busy()) return;
  if (work_) work_->cancel = true;
  if (batch_) batch_->Cancel();
  toolkit_.WaitForBackground();
  work_.reset();
  batch_.reset();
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
