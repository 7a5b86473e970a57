/*
 * Drives the main window through the toolkit interface: the constructor binds every control to a
 * handler, and each button goes through RunAction. Text actions run at once through RunTextJob,
 * except age text, which runs in the background like files do. File actions become a single
 * FileWork, or a BatchWork for several files or folders. Each runs through RunInBackground with a
 * finish callback that reports the result and re-enables the controls. Busy() is true while any of
 * the three work pointers is set. given_password_ keeps the last key the current choice received,
 * for reuse when the password box is empty. waiting_ holds command-line files until a file button
 * acts on them.
 */
#include "app/main_form.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/batch_work.h"
#include "app/conversion_assistant.h"
#include "app/existing_results.h"
#include "app/failure_words.h"
#include "app/file_identification.h"
#include "app/file_work.h"
#include "app/name_filters.h"
#include "app/shown_text.h"
#include "error/error.h"
#include "jobs/age_settings.h"
#include "jobs/batch.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "jobs/json_report.h"
#include "jobs/password_list.h"
#include "jobs/text_job.h"
#include "text/codepage.h"
#include "text/password.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace {

// List item 0. Because it comes first, algorithm i of algorithms_ sits at list index i + 1, and
// ChosenIndex reports this item as 0.
constexpr std::u16string_view kSelectItem = u"Select";
// Open-dialog flags shared by every file request; PickAndTransformFile adds multi-select to them.
constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

// The controls that would start more work, disabled while a file job runs.
constexpr Control kWorkControls[] = {
    Control::kAlgorithmList, Control::kEncryptText, Control::kDecryptText,
    Control::kEncryptFile,   Control::kDecryptFile, Control::kConvertFile,
    Control::kAgeRecipients, Control::kAgeIdentity, Control::kForgetAgeKeys};

std::u16string ShownPath(const std::filesystem::path& path) {
  return ShownFilePath(path);
}

// The direction the user answered a dropped file's question with, if any.
std::optional<Direction> ChosenDirection(FileAction action) {
  if (action == FileAction::kEncrypt) return Direction::kEncrypt;
  if (action == FileAction::kDecrypt) return Direction::kDecrypt;
  return std::nullopt;
}

// Uses the error_code overload, so a path that cannot be examined counts as not a folder instead
// of throwing.
bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Same as IsFolder: an unreadable path is simply not a regular file.
bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// A parallel of 0 falls back to DefaultParallelism(). Each action button's lambda captures its own
// Control, so one RunAction serves all five.
MainForm::MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms, unsigned parallel)
    : toolkit_(toolkit),
      algorithms_(algorithms),
      parallel_(parallel != 0 ? parallel : DefaultParallelism()) {
  toolkit_.OnClick(Control::kAlgorithmList, [this] { OnAlgorithmChosen(); });
  for (const Control action : {Control::kEncryptText, Control::kDecryptText, Control::kEncryptFile,
                               Control::kDecryptFile, Control::kConvertFile}) {
    toolkit_.OnClick(action, [this, action] { RunAction(action); });
  }
  toolkit_.OnClick(Control::kSwap, [this] { Swap(); });
  toolkit_.OnClick(Control::kCancel, [this] { OnCancel(); });
  toolkit_.OnClick(Control::kPasswordEntered, [this] { OnPasswordEntered(); });
  toolkit_.OnClick(Control::kTextEntered, [this] { OnTextEntered(); });
  toolkit_.OnClick(Control::kAgeRecipients, [this] { PickAgeKeys(true); });
  toolkit_.OnClick(Control::kAgeIdentity, [this] { PickAgeKeys(false); });
  // Forgetting keys changes both the protection indicator and the status line, which can name age
  // keys.
  toolkit_.OnClick(Control::kForgetAgeKeys, [this] {
    age_keys_.Forget();
    ShowProtection();
    ClearStatus();
  });
  toolkit_.OnFilesDropped(
      [this](const std::vector<std::filesystem::path>& dropped) { OnFilesDropped(dropped); });
  toolkit_.OnClose([this] { OnClose(); });
}

// Cancels and waits for any background work before the form goes away, since the posted progress
// lambdas capture this.
MainForm::~MainForm() {
  StopFileWork();
}

// Inserting "Select" before the algorithms gives the index mapping that IndexOf, ChosenIndex and
// ChosenAlgorithm rely on.
void MainForm::Load() {
  toolkit_.InsertItem(0, std::u16string(kSelectItem));
  for (const Algorithm& algorithm : algorithms_) toolkit_.AddItem(ShownText(algorithm.item));
  toolkit_.SetListIndex(0);
  ShowProtection();
}

void MainForm::ShowProtection() {
  toolkit_.SetProtection(age_keys_.Indicator());
}

// Paths already waiting are not added twice. With no algorithm chosen, one is picked only when
// every waiting path is a file and all their names give the same format. For example, two files
// whose names both name one algorithm select it, while a folder among them leaves the list
// untouched. Focus then goes to the list if there is still no choice, otherwise to the password
// box.
void MainForm::OfferFiles(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    if (std::find(waiting_.begin(), waiting_.end(), file) == waiting_.end()) {
      waiting_.push_back(file);
    }
  }
  if (waiting_.empty()) return;
  if (ChosenIndex() <= 0) {
    // Chosen from the names only when they all tell the same one.
    const Algorithm* named = FormatFromName(waiting_.front());
    const bool agree = std::all_of(waiting_.begin(), waiting_.end(), [named](const auto& file) {
      return !IsFolder(file) && FormatFromName(file) == named;
    });
    // When the first name tells nothing, named is null and no index is chosen. IndexOf gives -1
    // for an item not in the list, so the test against 0 also covers that case.
    const int index = named != nullptr && agree ? IndexOf(named->item) : -1;
    if (index > 0) toolkit_.SetListIndex(index);
  }
  ClearStatus();
  toolkit_.SetFocus(ChosenIndex() <= 0 ? Control::kAlgorithmList : Control::kPassword);
}

// For one waiting file 'a.txt' with no choice made, this gives "'a.txt' is waiting: choose an
// algorithm, type the password, ...".
std::u16string MainForm::WaitingLine() const {
  if (waiting_.empty()) return {};
  std::u16string what;
  if (waiting_.size() == 1) {
    what = u"'" + ShownFileName(waiting_.front()) + u"' is waiting";
  } else {
    const bool folders = std::any_of(waiting_.begin(), waiting_.end(), IsFolder);
    what = Counted(waiting_.size(), u"", folders ? u"files and folders" : u"files") + u" waiting";
  }
  const std::u16string choose = ChosenIndex() <= 0 ? u"choose an algorithm, " : u"";
  return what + u": " + choose +
         u"type the password, press Encrypt File or Decrypt File; or press Convert to age";
}

void MainForm::RunWaiting(Direction dir, std::u16string_view typed) {
  // A copy, because waiting_ may be cleared below while files.front() is still needed by the
  // identification.
  const std::vector<std::filesystem::path> files = waiting_;
  const bool one_file = files.size() == 1 && !IsFolder(files.front());
  // A single file to decrypt, with no algorithm but a typed password, goes to identification
  // instead; the waiting list is emptied first.
  if (one_file && dir == Direction::kDecrypt && IdentifiesInstead(typed)) {
    waiting_.clear();
    identification_.Offer(files.front(), typed);
    return;
  }
  if (!Check() || !PasswordReady(typed)) return;  // the files wait on
  const bool started =
      one_file ? StartFileWork(dir, files.front(), typed) : StartBatch(dir, files, typed);
  // Only a started run clears the list. A refused plan or a declined overwrite leaves the files
  // waiting for another try.
  if (started) waiting_.clear();
}

bool MainForm::IdentifiesInstead(std::u16string_view typed) const {
  return ChosenIndex() <= 0 && !typed.empty();
}

// Linear search, offset by one for "Select", so the first algorithm yields 1.
int MainForm::IndexOf(std::string_view item) const {
  for (std::size_t i = 0; i < algorithms_.size(); ++i) {
    if (algorithms_[i].item == item) return static_cast<int>(i) + 1;
  }
  return -1;
}

// Returns false, leaving the list as it was, when the name tells no format or that format's item
// is not in the list.
bool MainForm::ChooseAlgorithmFromName(const std::filesystem::path& file) {
  const Algorithm* named = FormatFromName(file);
  const int index = named != nullptr ? IndexOf(named->item) : -1;
  if (index < 0) return false;
  toolkit_.SetListIndex(index);
  return true;
}

// While work runs, the status line shows its progress words, so it is left alone. Otherwise an
// empty text falls back to the waiting line.
void MainForm::ClearStatus() {
  if (!Busy()) ShowStatus(u"");
}

// An empty text shows the waiting line, or for age the keys line when nothing waits. The length
// check uses EffectivePassword, so a remembered password counts when the box is empty. For
// example, with a limit of 8 and a 10-character password, the warning follows the line after a
// dash, or stands alone when the line is empty.
void MainForm::ShowStatus(const std::u16string& text) {
  const int index = ChosenIndex();
  std::u16string shown = text.empty() ? WaitingLine() : text;
  std::u16string warning;
  // Same range as ChosenIndex; ChosenAlgorithm needs an index of at least 1.
  if (index >= 1 && index <= static_cast<int>(algorithms_.size())) {
    const Algorithm& algorithm = ChosenAlgorithm();
    const std::size_t limit = algorithm.password_limit;
    if (limit != 0 && EffectivePassword(toolkit_.Password().View()).size() > limit) {
      warning = ShownText(algorithm.item) + u" uses only the first " +
                ShownText(std::to_string(limit)) +
                u" characters of a password; the rest does not count.";
    }
    if (IsAge(algorithm) && shown.empty()) shown = age_keys_.Line();
  }
  if (shown.empty() || warning.empty()) {
    toolkit_.SetStatus(shown + warning);
  } else {
    toolkit_.SetStatus(shown + u" \u2014 " + warning);
  }
}

// Returns a view of either the typed text or given_password_. A caller that keeps it beyond the
// call copies it, as StartFileWork does into work->password.
std::u16string_view MainForm::EffectivePassword(std::u16string_view typed) const {
  return typed.empty() ? given_password_.View() : typed;
}

// An empty box passes when a password was given earlier. Age with chosen keys passes without one.
// Otherwise the user is told, naming the chosen item, and focus goes to the password box.
bool MainForm::PasswordReady(std::u16string_view password) {
  if (!password.empty() || !given_password_.View().empty()) return true;
  if (ChosenIndex() > 0 && IsAge(ChosenAlgorithm()) && age_keys_.Any()) {
    return true;  // age with keys needs no passphrase
  }
  toolkit_.MessageBox(u"Type a password in the password box.", u"Password needed",
                      MessageIcon::kWarning,
                      u"An empty box reuses the password of an earlier action, but none has "
                      u"been given since " +
                          toolkit_.ItemText(ChosenIndex()) + u" was chosen.");
  toolkit_.SetFocus(Control::kPassword);
  return false;
}

// The old object and its remembered password are dropped first, so a new choice never reuses the
// previous algorithm's key. "Select" or no item leaves cipher_ null, which Check then refuses.
void MainForm::OnAlgorithmChosen() {
  cipher_.reset();
  given_password_.Clear();
  ClearStatus();
  const int index = toolkit_.ListIndex();
  if (index < 1 || index > static_cast<int>(algorithms_.size())) return;
  try {
    cipher_ = algorithms_[index - 1].create();
  } catch (const std::exception& e) {
    // Only memory can fail here: the choice is undone, so that no action
    // runs without its object.
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning);
    toolkit_.SetListIndex(0);
    return;
  }
  ClearStatus();  // the line may name the chosen algorithm's keys or limit
}

void MainForm::RunAction(Control action) {
  // Recorded before the action runs, so Enter in the password box repeats even an action that was
  // refused.
  last_action_ = action;
  switch (action) {
    case Control::kEncryptText:
      return TransformText(Direction::kEncrypt);
    case Control::kDecryptText:
      return TransformText(Direction::kDecrypt);
    case Control::kEncryptFile:
      return PickAndTransformFile(Direction::kEncrypt);
    case Control::kDecryptFile:
      return PickAndTransformFile(Direction::kDecrypt);
    case Control::kConvertFile:
      return PickAndConvert();
    default:
      return;
  }
}

// After a file action, or none, Ctrl+Enter encrypts the text; after a text action it repeats that
// action.
void MainForm::OnTextEntered() {
  if (Busy()) return;
  const bool text_action =
      last_action_ == Control::kEncryptText || last_action_ == Control::kDecryptText;
  RunAction(text_action ? *last_action_ : Control::kEncryptText);
}

void MainForm::OnPasswordEntered() {
  if (!Busy() && last_action_) RunAction(*last_action_);
}

// Maps -1 (no current item) and any index past the algorithms to 0, the same as "Select".
int MainForm::ChosenIndex() const {
  const int index = toolkit_.ListIndex();
  return index >= 1 && index <= static_cast<int>(algorithms_.size()) ? index : 0;
}

// Also refuses when cipher_ is null, as it is after create() threw.
bool MainForm::Check() {
  if (ChosenIndex() == 0 || cipher_ == nullptr) {
    toolkit_.MessageBox(u"Select the enc/dec algorithm !", u"Error", MessageIcon::kInformation,
                        u"Choose the algorithm the text or file was (or is to be) encrypted "
                        u"with in the list. To decrypt a file whose algorithm you do not know, "
                        u"type its password and press Decrypt File: the window tells the "
                        u"algorithm from the file.");
    toolkit_.SetFocus(Control::kAlgorithmList);
    return false;
  }
  return true;
}

// Precondition: ChosenIndex() >= 1; callers run Check or test the range first.
const Algorithm& MainForm::ChosenAlgorithm() const {
  return algorithms_[ChosenIndex() - 1];
}

// Non-age algorithms run synchronously on the text boxes' object through RunTextJob; age text goes
// to the background. The typed password is remembered only once it has become the object's key.
void MainForm::TransformText(Direction dir) {
  if (Busy()) return;
  ClearStatus();
  if (!Check()) return;
  const std::u16string text = toolkit_.Text(Control::kInputText);
  const SecretText typed = toolkit_.Password();
  if (!PasswordReady(typed.View())) return;
  ShowStatus(u"");
  const std::u16string_view password = EffectivePassword(typed.View());
  if (IsAge(ChosenAlgorithm())) {
    // Any text is UTF-8 to age: the passphrase is its key once it is typed.
    if (!typed.View().empty()) given_password_.Assign(typed.View());
    TransformAgeText(dir, text, password);
    return;
  }
  // Stays true on success and on an exception of unknown type. A std::exception sets it from
  // KeySetBefore, so a failure after the key was set still remembers the typed password.
  bool key_set = true;
  try {
    toolkit_.SetText(Control::kOutputText,
                     RunTextJob(dir, *cipher_, text, PasswordForms(password)));
  } catch (const std::exception& e) {
    key_set = KeySetBefore(e);
    ShowTextFailure(e, dir);
  } catch (...) {
    toolkit_.MessageBox(u"Unknown error", u"", MessageIcon::kWarning);
  }
  if (key_set && !typed.View().empty()) given_password_.Assign(typed.View());
}

void MainForm::ShowTextFailure(const std::exception& e, Direction dir) {
  // The third argument to Advice is true here, on every text failure.
  const std::u16string advice = Advice(e, dir, true);
  // A refusal says in its own words what is wrong; another failure is told in
  // plain words first, the system's own after them.
  if (!KeySetBefore(e)) {
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning,
                        advice.empty() ? std::u16string() : u"What to do: " + advice);
    return;
  }
  std::u16string details = advice.empty() ? std::u16string() : u"What to do: " + advice + u"\n";
  details += u"Details: " + ShownMessage(e);
  toolkit_.MessageBox(dir == Direction::kDecrypt ? u"The text could not be decrypted."
                                                 : u"The text could not be encrypted.",
                      u"", MessageIcon::kWarning, details);
}

// The result becomes the new input and the output box is emptied, ready for the reverse action.
void MainForm::Swap() {
  ClearStatus();
  toolkit_.SetText(Control::kInputText, toolkit_.Text(Control::kOutputText));
  toolkit_.SetText(Control::kOutputText, u"");
}

// Waiting files take precedence, then identification. Check and PasswordReady run before the
// dialog, so the user is never asked for a file that cannot be processed.
void MainForm::PickAndTransformFile(Direction dir) {
  if (Busy()) return;
  const SecretText typed = toolkit_.Password();
  if (!waiting_.empty()) {
    RunWaiting(dir, typed.View());
    return;
  }
  if (dir == Direction::kDecrypt && IdentifiesInstead(typed.View())) {
    identification_.PickAndOffer(typed.View());
    return;
  }
  if (!Check() || !PasswordReady(typed.View())) return;
  // Filters are "description|pattern" pairs. Decryption narrows to the chosen algorithm's
  // encrypted names, with all files as the second choice.
  OpenRequest request{u"All files (*.*)|*.*", u"Select the file to encrypt",
                      kOpenFlags | kAllowMultiSelect};
  if (dir == Direction::kDecrypt) {
    request.filter =
        u"Files encrypted with " + EncryptedFilesFilter(ChosenAlgorithm()) + u"|All files (*)|*";
    request.title = u"Select the file to decrypt";
  }
  const std::vector<std::filesystem::path> files = toolkit_.ShowOpen(request);
  // One file runs as a single job; several become a batch. A cancelled dialog returns no paths and
  // starts nothing.
  if (files.size() == 1) {
    StartFileWork(dir, files.front(), typed.View());
  } else if (!files.empty()) {
    StartBatch(dir, files, typed.View());
  }
}

// A single dropped file is handled by OnFileDropped. Anything else gets one question for all
// paths, and the true argument offers conversion as an answer too.
void MainForm::OnFilesDropped(const std::vector<std::filesystem::path>& dropped) {
  if (Busy() || dropped.empty()) return;
  if (dropped.size() == 1 && !IsFolder(dropped.front())) {
    OnFileDropped(dropped.front());
    return;
  }
  std::u16string question;
  if (dropped.size() == 1) {
    question = u"Encrypt, decrypt or convert to age the files in '" +
               ShownFileName(dropped.front()) + u"' and its subfolders";
  } else {
    const bool folders = std::any_of(dropped.begin(), dropped.end(), IsFolder);
    question = u"Encrypt, decrypt or convert to age these " +
               Counted(dropped.size(), u"", folders ? u"files and folders" : u"files") +
               (folders ? u" (with the files in their subfolders)" : u"");
  }
  // The password is checked once the answer is known: converting asks for
  // the old passwords itself.
  const SecretText typed = toolkit_.Password();
  const int index = ChosenIndex();
  if (index > 0) question += u" with " + toolkit_.ItemText(index);
  question += u"?";
  const FileAction action = toolkit_.AskFileAction(question, true);
  // Conversion skips Check and PasswordReady; the assistant handles its own algorithms and
  // passwords.
  if (action == FileAction::kConvert) {
    RunAssistant(dropped);
    return;
  }
  const auto dir = ChosenDirection(action);
  // Declining the question shows no warning, because the checks come only after a direction was
  // chosen.
  if (!dir || !Check() || !PasswordReady(typed.View())) return;
  StartBatch(*dir, dropped, typed.View());
}

// A name that tells its format chooses the list item when none is chosen. If none is chosen still,
// a typed password sends a readable file to identification. Here the false argument offers only
// encrypt or decrypt.
void MainForm::OnFileDropped(const std::filesystem::path& file) {
  if (Busy()) return;
  if (ChosenIndex() <= 0) ChooseAlgorithmFromName(file);
  const SecretText typed = toolkit_.Password();
  // Not an item's file by its name: a file that can be read is identified.
  if (IdentifiesInstead(typed.View()) && IsRegularFile(file)) {
    identification_.Offer(file, typed.View());
    return;
  }
  if (!Check() || !PasswordReady(typed.View())) return;
  const std::u16string question = u"Encrypt or decrypt '" + ShownFileName(file) + u"' with " +
                                  toolkit_.ItemText(ChosenIndex()) + u"?";
  if (const auto dir = ChosenDirection(toolkit_.AskFileAction(question, false))) {
    StartFileWork(*dir, file, typed.View());
  }
}

// PlanFile yields one job, or a refusal whose first reason is shown. SettleExistingResults may
// stop here when the user keeps an existing result. The password is copied into the work, so it
// outlives the box and given_password_.
bool MainForm::StartFileWork(Direction dir, const std::filesystem::path& source,
                             std::u16string_view typed, const Algorithm* identified) {
  const Algorithm& algorithm = identified != nullptr ? *identified : ChosenAlgorithm();
  auto work = std::make_shared<FileWork>();
  work->of_the_list = identified == nullptr;
  BatchPlan plan = PlanFile(dir, algorithm, source);
  if (!plan.refused.empty()) {
    toolkit_.MessageBox(ShownText(plan.refused.front().reason) + u".", u"", MessageIcon::kWarning,
                        FileFailureDetails(source, {}));
    return false;
  }
  if (!SettleExistingResults(toolkit_, plan.jobs)) return false;
  work->job = plan.jobs.front();
  work->password.Assign(EffectivePassword(typed));
  work->forms = PasswordForms(work->password.View());
  if (IsAge(algorithm)) {
    work->age_keys = age_keys_.Any();
    work->age = age_keys_.SettingsFor(work->forms);
  }
  // Runs on the worker thread: a cancel request abandons the job between two
  // pieces; the percentage reaches the window through its queue.
  std::weak_ptr<FileWork> running = work;
  // raw is used by the observers on the worker thread; it stays valid while Run executes, because
  // the background lambda owns work.
  FileWork* raw = work.get();
  work->observer.check_cancel = [raw] {
    if (raw->cancel) throw Cancelled();
  };
  // The weak pointer and the comparison with work_ on the UI side drop percentages from a job that
  // was stopped or replaced before the posted call ran.
  auto show_percent = [this, running](int percent) {
    toolkit_.PostToUi([this, running, percent] {
      if (work_ && work_ == running.lock()) toolkit_.SetProgress(percent);
    });
  };
  work->observer.progress = show_percent;
  // Algorithms without a Progress event show the share of the input done.
  const bool bytes_show_progress = !algorithm.reports_progress;
  work->observer.started = [raw](std::uint64_t size) { raw->size = size; };
  // Any input reaching the cipher marks the key as applied, which FinishFileWork needs before
  // remembering the password. Example: size 200 and done 50 give 25. The min caps the result at
  // 100, a size of 0 avoids division by zero, and only a changed percentage is posted, so at most
  // 101 posts happen.
  work->observer.input_done = [raw, show_percent, bytes_show_progress](std::uint64_t done) {
    raw->key_applied = true;
    if (!bytes_show_progress || raw->size == 0) return;
    const int percent =
        static_cast<int>(std::min<std::uint64_t>(done, raw->size) * 100 / raw->size);
    if (percent == raw->percent_sent) return;
    raw->percent_sent = percent;
    show_percent(percent);
  };
  // Set before the run starts, so the first posted percentage already matches work_.
  work_ = work;

  SetBusy(true);
  ShowStatus((dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ") + ShownPath(source) +
             u" …");
  // Both lambdas hold work, keeping it alive for the run and for the finish.
  toolkit_.RunInBackground([work] { work->Run(); }, [this, work] { FinishFileWork(work); });
  return true;
}

void MainForm::FinishFileWork(const std::shared_ptr<FileWork>& work) {
  if (work_ != work) return;  // already stopped by the window's closing
  work_.reset();
  SetBusy(false);
  // The password is remembered only when the key was applied, was not empty, age keys were not in
  // use, and the algorithm was the list's. An identified run used another algorithm than the
  // current choice.
  if (work->key_applied && !work->password.View().empty() && !work->age_keys && work->of_the_list) {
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
    case FileWork::Outcome::kFailed: {
      ShowStatus(u"");
      std::u16string details = FileFailureDetails(work->job.source, work->cause);
      if (!work->advice.empty()) details += u"\nWhat to do: " + work->advice;
      // A refusal shows its own message; other failures get a plain heading and the message under
      // Details.
      if (work->refused) {
        toolkit_.MessageBox(work->message, u"", MessageIcon::kWarning, details);
        break;
      }
      details += u"\nDetails: " + work->message;
      // ReopenAfter decides from the message whether the key file's passphrase is asked for again.
      if (age_keys_.ReopenAfter(work->message)) {
        details += u"\nThe key file's passphrase will be asked for again on the next try.";
      }
      const bool decrypting = work->job.direction == Direction::kDecrypt;
      toolkit_.MessageBox(u"'" + ShownFileName(work->job.source) + u"' could not be " +
                              (decrypting ? u"decrypted" : u"encrypted") +
                              u"; nothing was written.",
                          u"", MessageIcon::kWarning, details);
      break;
    }
  }
}

bool MainForm::StartBatch(Direction dir, const std::vector<std::filesystem::path>& roots,
                          std::u16string_view typed) {
  // ChosenAlgorithm requires a chosen item; every caller runs Check first.
  const Algorithm& algorithm = ChosenAlgorithm();
  PasswordForms password(EffectivePassword(typed));
  BatchPlan plan;
  try {
    if (!IsAge(algorithm)) (void)password.CodePage();  // refuses what the code page cannot
    // PlanBatch can also throw, for example on roots it cannot read; both failures show their
    // message and nothing starts.
    plan = PlanBatch(dir, algorithm, roots);
  } catch (const std::exception& e) {
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning);
    return false;
  }
  if (!SettleExistingResults(toolkit_, plan.jobs)) return false;
  // Passed by pointer, null when no age keys are chosen, while keys is still in scope.
  std::optional<AgeSettings> keys;
  if (IsAge(algorithm) && age_keys_.Any()) {
    keys = age_keys_.SettingsFor(password);
  }
  return RunBatchWork(std::make_shared<BatchWork>(std::move(plan), algorithm, std::move(password),
                                                  parallel_, keys ? &*keys : nullptr),
                      dir == Direction::kEncrypt ? u"Encrypting " : u"Decrypting ");
}

bool MainForm::RunBatchWork(const std::shared_ptr<BatchWork>& batch, const std::u16string& verb) {
  // Set before the run, so the UI-side check in show_percent accepts this batch's percentages.
  batch_ = batch;
  SetBusy(true);
  ShowStatus(verb + Counted(batch->Plan().jobs.size(), u"file …", u"files …"));
  // Runs on the worker thread; the percentage reaches the window through its queue.
  std::weak_ptr<BatchWork> running = batch;
  auto show_percent = [this, running](int percent) {
    toolkit_.PostToUi([this, running, percent] {
      if (batch_ && batch_ == running.lock()) toolkit_.SetProgress(percent);
    });
  };
  toolkit_.RunInBackground([batch, show_percent] { batch->Run(show_percent); },
                           [this, batch, verb] { FinishBatch(batch, verb); });
  return true;
}

// A cancelled batch reports how many jobs finished; otherwise SummaryLine covers the results and
// the plan's skipped paths. The skip notice gets its own box only when nothing failed and nothing
// was cancelled; with failures it is appended to the details.
void MainForm::FinishBatch(const std::shared_ptr<BatchWork>& batch, const std::u16string& verb) {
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
  const std::u16string skips = SkippedKindsText(summary);
  if (summary.failures.empty()) {
    if (!skips.empty() && !summary.cancelled) {
      toolkit_.MessageBox(u"Some files were skipped.", u"", MessageIcon::kInformation, skips);
    }
    return;
  }
  // Listed by name: the jobs ran several at a time, in no order of their own.
  std::vector<JobFailure> failures = summary.failures;
  // stable_sort keeps failures with the same source in their reported order.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const JobFailure& a, const JobFailure& b) { return a.source < b.source; });
  std::u16string details;
  bool reopened = false;
  for (const JobFailure& failure : failures) {
    if (!details.empty()) details += u"\n";
    details += ShownPath(failure.source) + u": " + ShownText(failure.reason);
    // Short-circuits: once one reason calls for reopening, ReopenAfter is not asked about the
    // rest.
    reopened = reopened || age_keys_.ReopenAfter(ShownText(failure.reason));
  }
  if (reopened) details += u"\nThe key file's passphrase will be asked for again on the next try.";
  if (!skips.empty()) details += u"\n\n" + skips;
  const std::size_t failed = summary.failures.size();
  // Any verb other than the two shown, such as "Converting to age ", reads as converted.
  std::u16string done_verb = verb == u"Encrypting "   ? u"encrypted"
                             : verb == u"Decrypting " ? u"decrypted"
                                                      : u"converted";
  toolkit_.MessageBox(Counted(failed, u"file", u"files") + u" could not be " + done_verb +
                          u"; nothing was written for " + (failed == 1 ? u"it." : u"them."),
                      u"", MessageIcon::kWarning, details);
}

// With nothing waiting, the assistant opens with no sources. The waiting list is cleared only when
// it converted something.
void MainForm::PickAndConvert() {
  if (Busy()) return;
  if (RunAssistant(waiting_)) waiting_.clear();
}

// Keys are passed with empty password forms. An empty report path is how the assistant signals
// that nothing was converted, so no status line is shown.
bool MainForm::RunAssistant(const std::vector<std::filesystem::path>& sources) {
  ConversionAssistant assistant(toolkit_, algorithms_, parallel_,
                                age_keys_.SettingsFor(PasswordForms()), age_keys_.RecipientsFile());
  assistant.sources = sources;
  toolkit_.ShowConversionAssistant(assistant);
  const ConversionTally& result = assistant.Result();
  if (assistant.ReportFile().empty()) return false;  // nothing was converted
  std::u16string line = u"Converted to age: " + Counted(result.convert, u"file", u"files");
  if (!result.kept.empty())
    line += u", " + Counted(result.kept.size(), u"file", u"files") + u" kept";
  if (result.already != 0)
    line += u", " + Counted(result.already, u"was", u"were") + u" converted before";
  if (result.cancelled) line += u" (cancelled)";
  ShowStatus(line + u". Report: " + ShownPath(assistant.ReportFile()));
  return true;
}

// Ignored while busy, or when Pick reports that nothing was chosen.
void MainForm::PickAgeKeys(bool recipients) {
  if (Busy() || !age_keys_.Pick(recipients)) return;
  ShowProtection();
  ShowStatus(age_keys_.Line());
}

// The work shares cipher_, so a new choice in the list cannot destroy the object during the run;
// the text is copied into the work.
void MainForm::TransformAgeText(Direction dir, const std::u16string& text,
                                std::u16string_view password) {
  auto work = std::make_shared<TextWork>();
  work->dir = dir;
  work->cipher = cipher_;
  work->password = PasswordForms(password);
  if (age_keys_.Any()) {
    work->keys = age_keys_.SettingsFor(work->password);
  }
  work->text = text;
  text_work_ = work;
  SetBusy(true);
  ShowStatus(dir == Direction::kEncrypt ? u"Encrypting the text …" : u"Decrypting the text …");
  toolkit_.RunInBackground([work] { work->Run(); }, [this, work] { FinishTextWork(work); });
}

// A cancelled run leaves the output box unchanged even if a result arrived. A stored error is
// rethrown so ShowTextFailure receives it as a std::exception.
void MainForm::FinishTextWork(const std::shared_ptr<TextWork>& work) {
  if (text_work_ != work) return;  // already stopped by the window's closing
  text_work_.reset();
  SetBusy(false);
  if (work->cancelled) {
    toolkit_.SetStatus(u"Cancelled; the output box was left as it was.");
    return;
  }
  ClearStatus();
  if (!work->error) {
    toolkit_.SetText(Control::kOutputText, work->result);
    return;
  }
  try {
    std::rethrow_exception(work->error);
  } catch (const std::exception& e) {
    ShowTextFailure(e, work->dir);
  } catch (...) {
    toolkit_.MessageBox(u"Unknown error", u"", MessageIcon::kWarning);
  }
}

// Only sets flags: file work throws Cancelled at its next check_cancel, and the batch is told
// through Cancel(). The running work itself ends later, in its finish callback.
void MainForm::OnCancel() {
  if (work_) work_->cancel = true;
  if (batch_) batch_->Cancel();
  if (text_work_) text_work_->cancelled = true;
  if (Busy()) toolkit_.SetStatus(u"Cancelling …");
}

// Cancels, waits for the background runner, then clears the pointers, so a late finish callback
// finds a mismatch and returns early.
void MainForm::StopFileWork() {
  if (!Busy()) return;
  OnCancel();
  toolkit_.WaitForBackground();
  work_.reset();
  batch_.reset();
  text_work_.reset();
  SetBusy(false);
}

// Every control that could start more work toggles together; the bar restarts at 0 on each start.
void MainForm::SetBusy(bool busy) {
  for (Control control : kWorkControls) toolkit_.SetEnabled(control, !busy);
  if (busy) toolkit_.SetProgress(0);
  toolkit_.ShowProgress(busy);
}

// Waiting files are dropped before the work stops; the cipher object is released last.
void MainForm::OnClose() {
  waiting_.clear();
  StopFileWork();
  cipher_.reset();
}

}  // namespace encdec::app
