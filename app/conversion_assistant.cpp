/*
 * Drives the conversion of old encrypted files to age. The input fields (sources, passwords,
 * password_file, protection, passphrase, algorithm, report) are checked by the Check functions.
 * Preview and Convert share one path: validate, build the conversion and age settings, plan, and
 * start a BatchWork in the background. running_ marks the batch in flight. Its completion fills
 * previewed_ or result_ through TallyOf, and PlainReason turns the failure texts into advice.
 */
#include "app/conversion_assistant.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/batch_work.h"
#include "app/shown_text.h"
#include "jobs/age_keys.h"
#include "jobs/formats.h"
#include "jobs/json_report.h"
#include "jobs/password_list.h"
#include "jobs/result_names.h"
#include "jobs/walk.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec::app {

namespace fs = std::filesystem;

namespace {

std::u16string Number(std::size_t n) {
  return Utf8ToUtf16(std::to_string(n));
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  // A dangling link still counts as present because symlink_status is used; an error counts as
  // absent.
  return fs::exists(fs::symlink_status(path, error));
}

// A report beside the first source (a folder's beside the folder), under a
// name no file has yet.
fs::path FreeReportName(const fs::path& first_source) {
  // A path ending in a separator has no filename, so one more parent step is taken. Both
  // "docs/old/" and "docs/old" therefore put the report in "docs".
  const fs::path folder = first_source.lexically_normal().has_filename()
                              ? first_source.lexically_normal().parent_path()
                              : first_source.lexically_normal().parent_path().parent_path();
  // A bare name has no parent, so the report goes in the current directory.
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  fs::path candidate = base / "conversion report.jsonl";
  // Counts up from 2 until a name is free: "conversion report (2).jsonl", then (3), and so on.
  for (int n = 2; Exists(candidate); ++n) {
    candidate = base / ("conversion report (" + std::to_string(n) + ").jsonl");
  }
  return candidate;
}

// The keys of a recipients file as its lines show them: comments and empty
// lines left out.
std::vector<std::string> KeyLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // A trailing CR is dropped so that files with CRLF line endings show the same keys.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// A key as a person can tell it from others: its start and its end.
std::u16string ShortKey(const std::string& key) {
  const std::u16string text = ShownText(key);
  // Example: a 62-character key keeps its first 14 and last 6 characters around an ellipsis, 21 in
  // all; keys of 24 characters or fewer are shown whole.
  if (text.size() <= 24) return text;
  return text.substr(0, 14) + u"\u2026" + text.substr(text.size() - 6);
}

}  // namespace

std::u16string PlainReason(std::string_view reason) {
  // The patterns are tried in order and the first match wins; "ermission" matches either case of
  // the first letter; anything unmatched points to the details.
  if (Contains(reason, "it could be")) {
    return u"It could be one of several algorithms. Pick its algorithm in the passwords step.";
  }
  if (Contains(reason, "not identified")) {
    return u"Which algorithm it was encrypted with could not be told under any of the old "
           u"passwords. Add its password, or pick its algorithm in the passwords step.";
  }
  if (Contains(reason, "fits it") || Contains(reason, "size descriptor") ||
      Contains(reason, "does not fit")) {
    return u"None of the old passwords opens it, or it is damaged. Add its password in the "
           u"passwords step and try again.";
  }
  if (Contains(reason, "cannot tell whether") || Contains(reason, "too short")) {
    return u"Nothing shows whether the password is right: the file is too short or its "
           u"content looks random. Tick \u201cAlso convert files that cannot be checked\u201d "
           u"to convert it anyway.";
  }
  if (Contains(reason, "exists already")) {
    return u"A file of the new name exists already and was kept. Move or rename it, then "
           u"convert again.";
  }
  if (Contains(reason, "does not exist") || Contains(reason, "No such file")) {
    return u"The file is gone: it was moved, renamed or deleted.";
  }
  if (Contains(reason, "ermission denied")) {
    return u"The file or its folder may not be read or written. Check its permissions.";
  }
  if (Contains(reason, "stopped")) return u"The conversion was cancelled before it.";
  return u"It could not be converted; the details say why.";
}

ConversionAssistant::ConversionAssistant(Toolkit& toolkit, std::span<const Algorithm> algorithms,
                                         unsigned parallel, const AgeSettings& keys,
                                         fs::path recipients_file)
    : toolkit_(toolkit), algorithms_(algorithms), parallel_(parallel), keys_(keys) {
  // Only non-age algorithms are offered as old ones. legacy_ holds pointers into the span, which
  // must outlive this object.
  for (const Algorithm& item : algorithms_) {
    if (!IsAge(item)) legacy_.push_back(&item);
  }
  // Starts with one empty password box.
  passwords.resize(1);
  // Recipients chosen in the window become the default protection, and their file's lines are read
  // for display.
  if (!keys_.recipients.empty()) {
    protection = Protection::kRecipients;
    recipients_ = keys_.recipients;
    recipients_file_ = std::move(recipients_file);
    recipient_lines_ = KeyLines(recipients_file_);
  }
}

ConversionAssistant::~ConversionAssistant() {
  // Stops any running batch and waits for it, because the background callbacks capture this.
  Cancel();
  if (running_) toolkit_.WaitForBackground();
}

std::u16string ConversionAssistant::CheckSources() const {
  if (sources.empty()) return u"Add the files or folders to convert.";
  for (const fs::path& source : sources) {
    // Each source is checked again, so one removed since it was added is named before planning.
    if (!Exists(source)) {
      // Built piece by piece: u"'" + a temporary trips a false -Wrestrict of g++ 12.
      std::u16string gone(u"'");
      gone += ShownFilePath(source);
      return gone + u"' is not there any more. Remove it.";
    }
  }
  return {};
}

std::u16string ConversionAssistant::CheckPasswords() const {
  // Empty boxes are fine as long as one is filled or a password file is given.
  const bool typed =
      std::any_of(passwords.begin(), passwords.end(),
                  [](const SecretText& password) { return !password.View().empty(); });
  if (!typed && password_file.empty()) {
    return u"Type at least one old password, or load a file of passwords.";
  }
  for (const SecretText& password : passwords) {
    if (!PasswordForms(password.View()).FitsCodePage()) {
      return u"A password holds a character the old algorithms cannot use. Check what you typed.";
    }
  }
  return {};
}

std::u16string ConversionAssistant::CheckProtection() const {
  // With recipients, no passphrase is needed; otherwise it must be typed and match its repetition.
  if (protection == Protection::kRecipients) {
    return recipients_.empty() ? u"Choose a file of age keys (recipients)." : u"";
  }
  if (passphrase.View().empty()) return u"Type the new passphrase.";
  if (passphrase.View() != passphrase_again.View()) {
    return u"The two passphrases differ. Type the same one twice.";
  }
  return {};
}

std::vector<std::u16string> ConversionAssistant::AlgorithmChoices() const {
  // Index 0 means telling each file's algorithm; index i stands for legacy_[i-1], as
  // ChosenForUnnamed expects.
  std::vector<std::u16string> choices{u"Tell from each file"};
  for (const Algorithm* item : legacy_) choices.push_back(ShownText(item->item));
  return choices;
}

std::u16string ConversionAssistant::LoadRecipients(const fs::path& file) {
  std::vector<age::RecipientPtr> read;
  try {
    // The earlier recipients stay until the file both reads and holds at least one key.
    read = ReadRecipientsFile(file.string());
  } catch (const std::exception& e) {
    return u"'" + ShownFilePath(file.filename()) +
           u"' is not a file of age keys. Choose a file of age recipients, one \"age1\u2026\" "
           u"or SSH public key on each line.\nDetails: " +
           ShownText(e.what());
  }
  if (read.empty()) return u"'" + ShownFilePath(file.filename()) + u"' holds no age keys.";
  recipients_ = std::move(read);
  recipients_file_ = file;
  recipient_lines_ = KeyLines(file);
  protection = Protection::kRecipients;
  return {};
}

std::u16string ConversionAssistant::ProtectionText() const {
  if (protection == Protection::kPassphrase) {
    return u"a passphrase you type now (not an old password)";
  }
  if (recipients_.empty()) return u"keys from a file you choose";
  std::u16string text = recipients_.size() == 1
                            ? std::u16string(u"this key: ")
                            : u"these " + Number(recipients_.size()) + u" keys: ";
  // Example: five keys give "these 5 keys: ", then the first three short keys and a trailing
  // ellipsis.
  for (std::size_t i = 0; i < recipient_lines_.size() && i < 3; ++i) {
    text += (i == 0 ? u"" : u", ") + ShortKey(recipient_lines_[i]);
  }
  if (recipient_lines_.size() > 3) text += u", \u2026";
  return text + u" (from '" + ShownFilePath(recipients_file_.filename()) + u"')";
}

std::vector<PasswordForms> ConversionAssistant::PasswordsToTry() const {
  std::vector<PasswordForms> tried;
  for (const SecretText& password : passwords) {
    // Typed passwords come before those of the file, each in the order given.
    if (!password.View().empty()) tried.emplace_back(password.View());
  }
  if (!password_file.empty()) {
    for (const SecretBytes& line : ReadPasswordList(password_file)) {
      tried.push_back(PasswordFormsFromUtf8(line));
      (void)tried.back().CodePage();  // refuses what the code page cannot
    }
  }
  return tried;
}

AgeSettings ConversionAssistant::NewProtection() const {
  AgeSettings settings;
  // The window's identities are always kept so that results can be verified; only the protection
  // to encrypt to changes.
  settings.identities = keys_.identities;
  if (protection == Protection::kRecipients) {
    settings.recipients = recipients_;
  } else {
    AddAgePassphrase(settings, PasswordForms(passphrase.View()).Utf8());
  }
  return settings;
}

const Algorithm* ConversionAssistant::ChosenForUnnamed() const {
  // Indexes out of range, 0 included, mean no chosen algorithm, so each file is identified under
  // each password.
  if (algorithm <= 0 || algorithm > static_cast<int>(legacy_.size())) return nullptr;
  return legacy_[algorithm - 1];
}

bool ConversionAssistant::Preview(std::function<void()> done, std::u16string& why) {
  return Run(true, {}, std::move(done), why);
}

bool ConversionAssistant::Convert(std::function<void(int)> percent, std::function<void()> done,
                                  std::u16string& why) {
  return Run(false, std::move(percent), std::move(done), why);
}

bool ConversionAssistant::Run(bool dry, std::function<void(int)> percent,
                              std::function<void()> done, std::u16string& why) {
  // One run at a time: a call while a run is in flight returns false and leaves why unchanged.
  if (running_) return false;
  // The checks run in order, and the first message found is returned.
  for (const std::u16string& check : {CheckSources(), CheckPasswords(), CheckProtection()}) {
    if (!check.empty()) {
      why = check;
      return false;
    }
  }
  ConversionSettings conversion;
  AgeSettings protection_settings;
  try {
    conversion.passwords = PasswordsToTry();
    protection_settings = NewProtection();
  } catch (const std::exception& e) {
    why = u"The password file '" + ShownFilePath(password_file.filename()) +
          u"' cannot be used. Choose a text file with one password on each line.\nDetails: " +
          ShownText(e.what());
    return false;
  }
  conversion.dry_run = dry;
  // The trial run takes everything, so that it can tell what nothing checks.
  conversion.accept_unverified = dry || accept_unverified;
  // Results are read back only when there are identities to decrypt them, and never on a trial
  // run.
  conversion.verify = !keys_.identities.empty() && !dry;
  BatchPlan plan = PlanConversions(ChosenForUnnamed(), sources);
  if (!dry) {
    try {
      // A report that cannot be created stops the run before any work starts.
      report_written_ = report.empty() ? FreeReportName(sources.front()) : report;
      conversion.report = std::make_shared<JsonReport>(report_written_, "converted");
    } catch (const std::exception& e) {
      report_written_.clear();
      why = u"The report cannot be written to '" + ShownFilePath(report) +
            u"'. Choose another place.\nDetails: " + ShownText(e.what());
      return false;
    }
  }
  auto work = std::make_shared<BatchWork>(std::move(plan), std::move(conversion),
                                          std::move(protection_settings), parallel_);
  // running_ shares the work with the background task; the weak pointer lets progress posts tell
  // whether this run is still the current one.
  running_ = work;
  std::weak_ptr<BatchWork> weak = work;
  auto show_percent = [this, weak, percent](int now) {
    if (!percent) return;
    toolkit_.PostToUi([this, weak, percent, now] {
      // A percent posted after its run ended or was replaced is dropped.
      if (running_ && running_ == weak.lock()) percent(now);
    });
  };
  toolkit_.RunInBackground([work, show_percent] { work->Run(show_percent); },
                           [this, work, dry, done = std::move(done)] {
                             // The completion of a run that is no longer current is ignored.
                             if (running_ != work) return;
                             running_.reset();
                             (dry ? previewed_ : result_) = TallyOf(*work, dry);
                             if (done) done();
                           });
  return true;
}

void ConversionAssistant::Cancel() {
  if (running_) running_->Cancel();
}

ConversionTally ConversionAssistant::TallyOf(const BatchWork& work, bool dry) const {
  ConversionTally tally;
  tally.dry = dry;
  const BatchSummary& summary = work.Summary();
  tally.cancelled = summary.cancelled;
  // Settled files count as converted, already converted or not encrypted according to their skip
  // kind. Failures become kept files carrying both the plain advice and the raw reason. Both lists
  // are sorted by path so they show in a stable order.
  for (const SettledFile& file : work.Settled()) {
    if (!file.skipped) {
      ++tally.convert;
      if (!file.verified) {
        ++tally.unverified;
        tally.unsure.push_back(file.source);
      }
    } else if (file.skip_kind == "already converted") {
      ++tally.already;
    } else {
      ++tally.not_encrypted;
    }
  }
  for (const JobFailure& failure : summary.failures) {
    tally.kept.push_back({failure.source, PlainReason(failure.reason), ShownText(failure.reason)});
  }
  std::sort(tally.unsure.begin(), tally.unsure.end());
  std::sort(tally.kept.begin(), tally.kept.end(),
            [](const auto& a, const auto& b) { return a.file < b.file; });
  return tally;
}

}  // namespace encdec::app
