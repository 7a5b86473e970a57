#include "cli/cipher_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include "cli/batch_report.h"
#include "cli/password.h"
#include "cli/replay_input.h"
#include "jobs/age_inspect.h"
#include "jobs/age_settings.h"
#include "jobs/batch.h"
#include "jobs/formats.h"
#include "jobs/json_report.h"
#include "jobs/process.h"
#include "jobs/result_names.h"
#include "jobs/text_job.h"
#include "jobs/walk.h"
#include "text/codepage.h"
#include "text/hex.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

constexpr std::string_view kStandardStreams = "-";

const Algorithm& ChosenAlgorithm(std::string_view typed) {
  const Algorithm* algorithm = MatchFormat(typed);
  if (algorithm == nullptr) {
    throw UsageError("unknown algorithm \"" + std::string(typed) + "\"; the algorithms are " +
                     FormatList());
  }
  return *algorithm;
}

// The files the command line names, with folders walked when asked.
struct Sources {
  std::vector<FoundFile> files;
  std::size_t skipped = 0;
  std::vector<JobFailure> unreadable;
};

Sources CollectSources(const Request& request, const Algorithm* chosen) {
  Sources sources;
  std::vector<std::filesystem::path> roots;
  for (const std::string& file : request.files) {
    // An empty name (a script's unset variable) names no file; standard input
    // is "-" or no FILE at all.
    if (file.empty()) {
      sources.unreadable.push_back({"", "Cannot open '': No such file or directory"});
    } else {
      roots.emplace_back(file);
    }
  }
  if (!request.recursive) {
    for (const auto& root : roots) sources.files.push_back({root, 0, {}});
    RemoveRepeats(sources.files);
    return sources;
  }
  WalkRules rules;
  rules.follow_links = request.follow_links;
  rules.take = TakeRule(request.direction, request.convert, chosen != nullptr);
  WalkResult walked = Walk(roots, rules);
  sources.files = std::move(walked.files);
  sources.skipped = walked.skipped;
  for (auto& [folder, reason] : walked.errors) sources.unreadable.push_back({folder, reason});
  return sources;
}

// Whether a name is the process's own standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1): the result then goes there as -o - sends it.
bool NamesStandardOutput(const std::string& output) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/1";
  for (const char* name :
       {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/proc/thread-self/fd/1"}) {
    if (output == name) return true;
  }
  return output == own;
}

std::vector<Job> PlanJobs(const Request& request, const Algorithm* chosen, const Sources& sources) {
  const bool none_given = request.files.empty();
  const std::size_t from_standard_input =
      none_given ? 1 : std::count(request.files.begin(), request.files.end(), kStandardStreams);
  if (from_standard_input > 1) throw UsageError("standard input (-) can be read only once");
  if (request.output) {
    if (request.recursive) throw UsageError("-o names the output of a single FILE, not of folders");
    if (request.files.size() > 1) throw UsageError("-o names the output of a single FILE");
    if (request.output->empty()) throw UsageError("-o takes a file name, or - for standard output");
  }
  const bool to_standard_output = request.output && (*request.output == kStandardStreams ||
                                                     NamesStandardOutput(*request.output));
  std::vector<Job> jobs;
  std::vector<FoundFile> files = sources.files;
  if (none_given) files.push_back({std::string(kStandardStreams), 0, {}});
  for (const FoundFile& file : files) {
    const bool stdin_source = file.path == kStandardStreams;
    // Identities are for age: standard input and every file are then taken
    // to be age files, and anything else is "not an age file".
    const Algorithm* age_only =
        request.age.HasIdentities() && !request.convert ? &AgeFormat() : nullptr;
    if (stdin_source && chosen == nullptr && age_only == nullptr) {
      throw UsageError("decrypting standard input needs -a ITEM");
    }
    const Algorithm* algorithm = chosen != nullptr                     ? chosen
                                 : stdin_source || age_only != nullptr ? age_only
                                                                       : FormatOfFile(file.path);
    if (stdin_source && request.output && !to_standard_output) {
      jobs.push_back(PlanFromStandardInput(request.direction, *algorithm, *request.output));
      jobs.back().to_age = request.convert;
    } else if (stdin_source || to_standard_output) {
      // A file whose name says nothing is told from its content, as for a file.
      jobs.push_back(
          PlanToStandardOutput(request.direction, algorithm, stdin_source ? "" : file.path));
      jobs.back().to_age = request.convert;
    } else {
      std::optional<std::filesystem::path> output;
      if (request.output) output = *request.output;
      // A name that says nothing: the algorithm is told from the file itself.
      jobs.push_back(request.convert
                         ? PlanConversion(algorithm, file.path, output)
                         : PlanFileJob(request.direction, algorithm, file.path, output));
      jobs.back().walked_from = file.walked_from;
    }
  }
  SeparateResultNames(jobs);
  return jobs;
}

// What a request's jobs ask of the run, worked out once from the jobs and
// the options: every later step reads its answers here.
struct RunPlan {
  const Algorithm* chosen = nullptr;  // -a, when given
  bool chosen_age = false;            // -a age
  bool reads_standard_input = false;
  bool writes_standard_output = false;
  bool writes_age = false;      // some result is an age file
  bool age = false;             // some job is, or may turn out to be, an age one
  bool legacy = false;          // some job is, or may turn out to be, a legacy one
  bool named_legacy = false;    // some job's legacy algorithm is known before any file is read
  bool to_identify = false;     // some job's format is told from its file
  bool judges_results = false;  // jobs choose algorithm and password by trying them
  bool needs_password = false;
  std::vector<const Algorithm*> legacy_algorithms;  // those named, for the password's warnings

  // Whether the passwords need an identify probe each.
  bool NeedsIdentifiers() const { return to_identify || judges_results; }
};

// Whether the jobs choose their algorithm and password by trying them, as a
// batch that must be trusted does: every conversion, and a decryption of
// folders or several files.
bool JudgesResults(const Request& request, std::size_t jobs) {
  return request.convert ||
         (request.direction == Direction::kDecrypt && (request.recursive || jobs > 1));
}

RunPlan PlanRun(const Request& request, const Algorithm* chosen, const std::vector<Job>& jobs) {
  RunPlan plan;
  plan.chosen = chosen;
  plan.chosen_age = chosen != nullptr && IsAge(*chosen);
  plan.judges_results = JudgesResults(request, jobs.size());
  plan.needs_password = PasswordGiven(request.password);
  // age needs a passphrase where no keys are given to encrypt to or decrypt with.
  const bool age_keys = request.direction == Direction::kEncrypt ? request.age.HasRecipients()
                                                                 : request.age.HasIdentities();
  for (const Job& job : jobs) {
    const bool known = job.algorithm != nullptr;
    const bool age = known && IsAge(*job.algorithm);
    plan.reads_standard_input |= job.FromStandardInput();
    plan.writes_standard_output |= job.ToStandardOutput();
    plan.writes_age |= job.to_age || age;
    plan.age |= !known || age;
    plan.legacy |= !known || !age;
    plan.named_legacy |= known && !age;
    plan.to_identify |= !known;
    // A file yet to be identified with age keys given is taken to be an age
    // one: it is identified without a password.
    plan.needs_password |= (!known || age) ? !age_keys : true;
    if (known && !age) plan.legacy_algorithms.push_back(job.algorithm);
  }
  return plan;
}

// Refuses what the standard streams cannot do: a closed one that the work
// needs, and binary cipher text for a terminal (age's armor is printable, and
// goes there as age lets it).
void CheckStandardStreams(const RunPlan& plan, Direction direction, bool armor,
                          const Console& console) {
  if (plan.reads_standard_input && console.in_closed) {
    throw Failure("standard input is closed: there is nothing to read");
  }
  if (plan.writes_standard_output && console.out_closed) {
    throw Failure("standard output is closed: the result has nowhere to go; give -o FILE");
  }
  if (plan.writes_standard_output && direction == Direction::kEncrypt && console.out_is_terminal &&
      !armor) {
    throw UsageError(
        "refusing to write encrypted data to a terminal: redirect standard output, give -o FILE, "
        "or " +
        std::string(plan.writes_age ? "--armor for printable text"
                                    : "use --text for a short text"));
  }
}

// Whether the file is what standard input reads (/dev/stdin, /dev/fd/0, or
// the very file or pipe it is connected to).
bool NamesStandardInput(const std::string& file) {
  struct stat named {
  }, input{};
  return ::stat(file.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

// -r, -R and --armor make sense only when encrypting to age; -i only when decrypting.
// Descriptor 0 cannot carry both a password and the data.
void CheckPasswordDescriptors(const Request& request, const RunPlan& plan) {
  if (!plan.reads_standard_input) return;
  for (const PasswordOptions* options : {&request.password, &request.passphrase}) {
    if (options->fd == 0) {
      throw UsageError(options->option_stem +
                       "-fd 0 reads standard input, which the data comes from: give the password "
                       "another way, or the data as FILE");
    }
    for (const std::string& file : options->files) {
      if (!NamesStandardInput(file)) continue;
      throw UsageError(options->option_stem + "-file " + QuotedName(file) +
                       " is standard input, which the data comes from: give the password "
                       "another way, or the data as FILE");
    }
  }
}

void CheckAgeOptions(const Request& request, const RunPlan& plan) {
  const bool encrypting_options = request.age.HasRecipients() || request.age.armor;
  if (encrypting_options && request.direction == Direction::kDecrypt) {
    throw UsageError("-r, -R and --armor are for encrypting to age");
  }
  if (encrypting_options && !plan.chosen_age) {
    throw UsageError("-r, -R and --armor encrypt to age: give -a age");
  }
  if (request.age.HasIdentities() && request.direction == Direction::kEncrypt) {
    throw UsageError("-i and --plugin are for decrypting age files");
  }
  if (request.age.HasIdentities() && plan.chosen != nullptr && !plan.chosen_age) {
    throw UsageError("-i decrypts age files only; it does not go with -a " +
                     std::string(plan.chosen->item));
  }
  if (request.age.HasRecipients() && PasswordGiven(request.password)) {
    throw UsageError(
        "give recipients (-r, -R) or a passphrase (-p, --password-...), not both: age does not "
        "mix them");
  }
}

unsigned Parallelism(const Request& request) {
  if (request.jobs) return *request.jobs;
  return DefaultParallelism();
}

// The legacy passwords of a run, in their forms, and what each is tried with.
struct Passwords {
  std::vector<PasswordForms> forms;
  std::vector<std::unique_ptr<Identifier>> identifiers;

  // The first password; none when there is none.
  const PasswordForms& First() const {
    static const PasswordForms kNoPassword;
    return forms.empty() ? kNoPassword : forms.front();
  }
};

void CheckTrialOptions(const Request& request, const AgeSettings* age) {
  if (request.remove_source && !request.convert) {
    throw UsageError("--remove-source is for convert");
  }
  const bool verifying = request.verify || request.remove_source;
  if (verifying && (age == nullptr || age->identities.empty())) {
    throw UsageError(
        "--verify and --remove-source decrypt each result again: give -i IDENTITY (the secret "
        "key of a recipient) or convert to a passphrase");
  }
}

int RunJobs(const std::vector<Job>& jobs, const Sources& sources, const Request& request,
            const RunPlan& plan, const Passwords& passwords, const AgeSettings* age,
            Console& console) {
  CheckTrialOptions(request, age);
  // Made first: a report that cannot be written is refused before any work.
  std::optional<JsonReport> json;
  const std::string done_status = request.convert                            ? "converted"
                                  : request.direction == Direction::kEncrypt ? "encrypted"
                                                                             : "decrypted";
  if (request.report) json.emplace(*request.report, done_status);
  const InterruptGuard interrupt_guard;
  StandardStreams streams{*console.in.rdbuf(), console.in_size, *console.out.rdbuf()};
  // The total is known before the batch starts: a file named on the command
  // line (not walked) has its size looked up here.
  std::uint64_t bytes = 0;
  for (const FoundFile& file : sources.files) {
    std::error_code error;
    const std::uintmax_t size =
        file.size != 0 ? file.size : std::filesystem::file_size(file.path, error);
    if (!error) bytes += size;
  }
  const bool batch = request.recursive || jobs.size() + sources.unreadable.size() > 1;
  BatchReport report(console, request.direction, request.quiet, batch, jobs.size(), bytes);
  BatchObserver observer = report.Observer();
  const auto per_job = observer.job_observer;
  observer.job_observer = [&per_job](const Job& job) {
    JobObserver job_observer = per_job(job);
    // A stop signal is noticed between two pieces of every job.
    job_observer.check_cancel = [] { ThrowIfStopped(); };
    return job_observer;
  };
  if (json) {
    const auto shown_failure = observer.failed;
    observer.failed = [&json, shown_failure](const Job& job, const std::string& reason) {
      json->Failed(job.source, reason);
      if (shown_failure) shown_failure(job, reason);
    };
    observer.settled = [&json, &request](const Job& job, const JobOutcome& outcome) {
      json->Settled(job, outcome, request.dry_run);
    };
  }
  JobSettings settings;
  settings.password = &passwords.First();
  settings.age = age;
  settings.identifier = passwords.identifiers.empty() ? nullptr : passwords.identifiers[0].get();
  settings.streams = &streams;
  if (passwords.forms.size() > 1) {
    for (const PasswordForms& password : passwords.forms) settings.passwords.push_back(&password);
    for (const auto& identifier : passwords.identifiers) {
      settings.identifiers.push_back(identifier.get());
    }
  }
  settings.judge_results = plan.judges_results;
  settings.accept_unverified = request.accept_unverified;
  settings.dry_run = request.dry_run;
  settings.resume = request.convert;
  settings.verify = request.verify || request.remove_source;
  settings.remove_source = request.remove_source;
  settings.group_syncs = batch;
  BatchSummary summary = RunBatch(jobs, settings, observer, Parallelism(request));
  for (const JobFailure& unreadable : sources.unreadable) {
    if (!batch) ReportError(console, unreadable.reason);
    if (json) json->Failed(unreadable.source, unreadable.reason);
    summary.failures.push_back(unreadable);
    ++summary.failed;
  }
  report.End(summary, sources.skipped);
  if (request.dry_run) console.err << "encdec: a dry run: nothing was written\n" << std::flush;
  if (summary.cancelled) return InterruptedStatus(StopSignal());
  return summary.failed > 0 ? kExitFailure : kExitSuccess;
}

// Every legacy password in its forms (refusing what the code page cannot
// carry when code_page), with an identify probe for each when some job needs
// one.
Passwords MakePasswords(std::vector<SecretBytes> typed, bool code_page, bool identifiers) {
  Passwords passwords;
  for (const SecretBytes& utf8 : typed) {
    passwords.forms.push_back(PasswordFormsChecked(utf8, code_page));
  }
  if (!identifiers) return passwords;
  for (const PasswordForms& password : passwords.forms) {
    passwords.identifiers.push_back(MakeFormatIdentifier(password));
  }
  return passwords;
}

int RunText(const Request& request, const Algorithm& algorithm, const Bytes& encrypted,
            const PasswordForms& password, Console& console) {
  if (request.direction == Direction::kEncrypt) {
    const std::u16string result =
        RunTextJob(request.direction, algorithm, Utf8ToUtf16(*request.text), password);
    console.out << ToHex(ToAnsi(result)) << '\n';
  } else {
    const std::u16string result =
        RunTextJob(request.direction, algorithm, FromAnsi(encrypted), password);
    console.out << Utf16ToUtf8(result) << '\n';
  }
  return kExitSuccess;
}

Bytes EncryptedText(const Request& request, const Algorithm* chosen) {
  if (!request.files.empty() || request.output || request.recursive) {
    throw UsageError("--text takes neither FILE, -o nor --recursive");
  }
  if (chosen == nullptr) throw UsageError("decrypt --text needs -a ITEM");
  if (request.direction == Direction::kEncrypt) return {};
  std::optional<Bytes> bytes = FromHex(*request.text);
  if (!bytes) {
    throw UsageError("decrypt --text takes the hexadecimal text that encrypt --text prints");
  }
  return std::move(*bytes);
}

// The age settings the request names, its --max-work-factor checked first.
AgeSettings AgeSettingsOf(const Request& request, const SecretBytes* passphrase,
                          const KeyFilePrompts& prompts) {
  const std::optional<int>& work_factor = request.age.max_work_factor;
  if (work_factor && (*work_factor < 1 || *work_factor > MaxAgeWorkFactor())) {
    throw UsageError("--max-work-factor takes a number from 1 to " +
                     std::to_string(MaxAgeWorkFactor()) + " (age's own limit)");
  }
  return MakeAgeSettings(request.age, passphrase, prompts);
}

// How age key files ask for their passphrases (through the password options,
// else on the terminal) and warn of skipped lines.
KeyFilePrompts KeyPrompts(const Request& request, Console& console) {
  KeyFilePrompts prompts;
  prompts.ask = [&request, &console](const std::string& prompt) {
    // Jobs running side by side may each open a protected key: one prompt at a time.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    return ObtainPasswordUtf8(request.password, Direction::kDecrypt, console, prompt);
  };
  prompts.warn = [&console](const std::string& message) {
    console.err << "encdec: warning: " << ShownMessage(message) << '\n' << std::flush;
  };
  return prompts;
}

// `convert`: the legacy password, and the age recipients or passphrase.
int RunConversion(const Request& request, const RunPlan& plan, const std::vector<Job>& jobs,
                  const Sources& sources, Console& console) {
  if (plan.chosen_age) {
    throw UsageError("convert turns legacy files into age files; -a names their algorithm");
  }
  const bool passphrase = request.to_passphrase || PasswordGiven(request.passphrase);
  if (passphrase == request.age.HasRecipients()) {
    throw UsageError(passphrase ? "give recipients (-r, -R) or a passphrase (--to-passphrase...), "
                                  "not both: age does not mix them"
                                : "convert needs the age recipients (-r, -R) or a passphrase "
                                  "(--to-passphrase, --to-passphrase-file, -env, -fd)");
  }
  const Passwords passwords =
      MakePasswords(ObtainPasswordsUtf8(request.password, Direction::kDecrypt, console), true,
                    plan.NeedsIdentifiers());
  for (const PasswordForms& password : passwords.forms) {
    WarnOfUnusedCharacters(password, plan.legacy_algorithms, console);
  }
  SecretBytes new_passphrase;
  if (passphrase) {
    new_passphrase =
        ObtainPasswordUtf8(request.passphrase, Direction::kEncrypt, console, "New age passphrase");
  }
  const AgeSettings age =
      AgeSettingsOf(request, passphrase ? &new_passphrase : nullptr, KeyPrompts(request, console));
  return RunJobs(jobs, sources, request, plan, passwords, &age, console);
}

// age files sealed to recipients only, decrypted without -i: asking for a
// password first would only end in "not encrypted with a passphrase".
void CheckAgeFilesTakeAPassphrase(const std::vector<Job>& jobs) {
  std::string types;
  for (const Job& job : jobs) {
    if (job.algorithm == nullptr || !IsAge(*job.algorithm) || job.FromStandardInput()) return;
    const std::optional<std::vector<std::string>> stanzas = AgeStanzaTypesOfFile(job.source);
    if (!stanzas || std::count(stanzas->begin(), stanzas->end(), "scrypt") > 0) return;
    if (types.empty()) {
      for (const std::string& type : *stanzas) types += (types.empty() ? "" : ", ") + type;
    }
  }
  if (jobs.empty()) return;
  throw UsageError((jobs.size() == 1 ? QuotedName(jobs.front().source) + " is"
                                     : std::string("these files are")) +
                   " encrypted to age recipients (" + types +
                   "), not with a passphrase: give -i with the identity file (secret key) of one "
                   "of them");
}

// Standard output redirected to a file that gets nothing (encrypt FILE >
// out.age leaves out.age empty): says where the results went instead.
int SayWhereResultsWent(int status, const std::vector<Job>& jobs, Console& console) {
  struct stat out {};
  if (status != kExitSuccess || ::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode) ||
      out.st_size != 0) {
    return status;
  }
  if (std::any_of(jobs.begin(), jobs.end(),
                  [](const Job& job) { return job.ToStandardOutput(); })) {
    return status;
  }
  if (jobs.size() == 1) {
    console.err << "encdec: the result is in " << QuotedName(jobs.front().dest)
                << ", not on standard output, which is redirected to a file (-o - writes it "
                   "there)\n";
  } else {
    console.err << "encdec: the results are in files beside their sources, not on standard "
                   "output, which is redirected to a file\n";
  }
  return status;
}

// Decrypting standard input alone, without -a or keys: an age file there
// is told by its first bytes, which are then read again by the job.
class StandardInputPeek {
 public:
  StandardInputPeek(const Request& request, Console& console)
      : console_(console), own_(console.in.rdbuf()) {
    const bool only_standard_input =
        request.files.empty() ||
        (request.files.size() == 1 && request.files[0] == kStandardStreams);
    if (request.direction != Direction::kDecrypt || request.convert || request.text ||
        request.algorithm || request.age.HasIdentities() || !only_standard_input ||
        console.in_closed) {
      return;
    }
    std::string start(AgeDetectionSize(), '\0');
    start.resize(static_cast<std::size_t>(
        own_->sgetn(start.data(), static_cast<std::streamsize>(start.size()))));
    age_ = StartsLikeAge(start);
    if (age_) stanza_types_ = AgeStanzaTypesOfStart(start);
    replay_.emplace(std::move(start), *own_);
    console.in.rdbuf(&*replay_);
  }
  ~StandardInputPeek() { console_.in.rdbuf(own_); }
  StandardInputPeek(const StandardInputPeek&) = delete;
  StandardInputPeek& operator=(const StandardInputPeek&) = delete;

  bool Age() const { return age_; }
  // Those of its header, when the first bytes hold all of it.
  const std::optional<std::vector<std::string>>& StanzaTypes() const { return stanza_types_; }

 private:
  Console& console_;
  std::streambuf* own_;
  std::optional<ReplayInput> replay_;
  bool age_ = false;
  std::optional<std::vector<std::string>> stanza_types_;
};

// The same for an age file on standard input, told from its first bytes.
void CheckAgeInputTakesAPassphrase(const StandardInputPeek& peek) {
  const auto& types = peek.StanzaTypes();
  if (!peek.Age() || !types || std::count(types->begin(), types->end(), "scrypt") > 0) return;
  std::string listed;
  for (const std::string& type : *types) listed += (listed.empty() ? "" : ", ") + type;
  throw UsageError("standard input is an age file encrypted to recipients (" + listed +
                   "), not with a passphrase: give -i with the identity file (secret key) of one "
                   "of them");
}

}  // namespace

void ReportError(Console& console, const std::string& message) {
  console.err << "encdec: " << ShownMessage(message) << '\n' << std::flush;
}

int RunCipherCommand(const Request& request, Console& console) {
  const Algorithm* chosen = request.algorithm ? &ChosenAlgorithm(*request.algorithm) : nullptr;
  // Recipients (-r, -R) can only mean age.
  if (chosen == nullptr && request.direction == Direction::kEncrypt &&
      request.age.HasRecipients()) {
    chosen = &AgeFormat();
  }
  // Standard input that begins as an age file is one, without -a.
  const StandardInputPeek peek(request, console);
  if (peek.Age()) chosen = &AgeFormat();
  if (chosen == nullptr && request.direction == Direction::kEncrypt) {
    throw UsageError("encrypt needs -a ITEM (see \"encdec list\")");
  }
  if (request.jobs && *request.jobs == 0) throw UsageError("-j takes a number of jobs from 1 up");
  if (request.text) {
    if (chosen != nullptr && IsAge(*chosen)) {
      throw UsageError("--text is for the legacy algorithms; age writes text with --armor");
    }
    const Bytes encrypted = EncryptedText(request, chosen);
    if (console.out_closed) throw Failure("standard output is closed: there is nowhere to print");
    const PasswordForms password = ObtainPassword(request.password, request.direction, console);
    WarnOfUnusedCharacters(password, {chosen}, console);
    return RunText(request, *chosen, encrypted, password, console);
  }
  const Sources sources = CollectSources(request, chosen);
  const std::vector<Job> jobs = PlanJobs(request, chosen, sources);
  const RunPlan plan = PlanRun(request, chosen, jobs);
  // A conversion writes encrypted data, as an encryption does.
  CheckStandardStreams(plan, request.convert ? Direction::kEncrypt : request.direction,
                       request.age.armor, console);
  CheckPasswordDescriptors(request, plan);
  if (request.convert) {
    return SayWhereResultsWent(RunConversion(request, plan, jobs, sources, console), jobs, console);
  }
  CheckAgeOptions(request, plan);
  // The password as typed; for the legacy algorithms also as code-page text.
  SecretBytes typed;
  Passwords passwords;
  if (request.direction == Direction::kDecrypt && plan.needs_password &&
      !PasswordGiven(request.password)) {
    CheckAgeFilesTakeAPassphrase(jobs);
    CheckAgeInputTakesAPassphrase(peek);
  }
  if (plan.needs_password) {
    std::vector<SecretBytes> all =
        request.direction == Direction::kDecrypt
            ? ObtainPasswordsUtf8(request.password, request.direction, console)
            : std::vector<SecretBytes>{};
    if (all.empty())
      all.push_back(ObtainPasswordUtf8(request.password, request.direction, console));
    // age files take the first password as their passphrase.
    typed = SecretBytes(all.front().begin(), all.front().end());
    if (typed.empty() && plan.chosen_age && request.direction == Direction::kEncrypt) {
      throw Failure("an age passphrase cannot be empty (age itself refuses one)");
    }
    if (plan.legacy) {
      // Files yet to be identified take any password: one the code page cannot
      // carry can only find age files, which then get it as their passphrase.
      passwords = MakePasswords(std::move(all), plan.named_legacy, plan.NeedsIdentifiers());
      for (const PasswordForms& password : passwords.forms) {
        WarnOfUnusedCharacters(password, plan.legacy_algorithms, console);
      }
    }
  }
  if (passwords.identifiers.empty() && plan.to_identify) {
    passwords.identifiers.push_back(MakeFormatIdentifier(passwords.First()));
  }
  std::optional<AgeSettings> age;
  if (plan.age) {
    age = AgeSettingsOf(request, plan.needs_password ? &typed : nullptr,
                        KeyPrompts(request, console));
  }
  return SayWhereResultsWent(
      RunJobs(jobs, sources, request, plan, passwords, age ? &*age : nullptr, console), jobs,
      console);
}

}  // namespace encdec::cli
