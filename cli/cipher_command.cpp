#include "cli/cipher_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/batch_report.h"
#include "cli/password.h"
#include "cli/replay_input.h"
#include "jobs/age_plugins.h"
#include "jobs/age_settings.h"
#include "jobs/age_summary.h"
#include "jobs/batch.h"
#include "jobs/formats.h"
#include "jobs/json_report.h"
#include "jobs/password_probes.h"
#include "jobs/planner.h"
#include "jobs/process.h"
#include "jobs/text_job.h"
#include "text/codepage.h"
#include "text/hex.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

// The engine's request for the options as typed; the password options give
// only where each password is read from.
JobRequest JobRequestOf(const Request& request, const Algorithm* chosen) {
  JobRequest job;
  job.direction = request.direction;
  job.convert = request.convert;
  job.algorithm = chosen;
  job.files.assign(request.files.begin(), request.files.end());
  job.output = request.output;
  job.recursive = request.recursive;
  job.follow_links = request.follow_links;
  job.age = request.age;
  job.password_given = PasswordGiven(request.password);
  job.passphrase_given = request.to_passphrase || PasswordGiven(request.passphrase);
  for (const PasswordOptions* options : {&request.password, &request.passphrase}) {
    job.password_sources.push_back({options->option_stem, options->fd, options->files});
  }
  job.accept_unverified = request.accept_unverified;
  job.dry_run = request.dry_run;
  job.verify = request.verify;
  job.remove_source = request.remove_source;
  job.report = request.report;
  return job;
}

unsigned Parallelism(const Request& request) {
  if (request.jobs) return *request.jobs;
  return DefaultParallelism();
}

// The legacy passwords of a run, in their forms, and what each is tried with.
struct Passwords {
  std::vector<PasswordForms> forms;
  std::unique_ptr<PasswordProbes> probes;  // made as files need them
  std::shared_ptr<const Identifier> first_probe;

  // The first password; none when there is none.
  const PasswordForms& First() const {
    static const PasswordForms kNoPassword;
    return forms.empty() ? kNoPassword : forms.front();
  }
};

// The report's lines for what the jobs did not settle: the paths the walk
// passed over, and the jobs a stopped run never looked at.
void ReportTheRest(JsonReport& json, const JobPlan& planned, const BatchSummary& summary) {
  for (const PassedOver& passed : planned.passed_over) json.PassedOver(passed.path, passed.kind);
  for (const std::size_t index : summary.not_looked_at)
    json.NotLookedAt(planned.jobs[index].source);
}

int RunJobs(const JobPlan& planned, const Request& request, const JobRequest& job_request,
            const RunPlan& plan, const Passwords& passwords, const AgeSettings* age,
            Console& console) {
  CheckTrialOptions(job_request, age != nullptr && !age->identities.empty());
  const std::vector<Job>& jobs = planned.jobs;
  // Made first: a report that cannot be written is refused before any work.
  std::optional<JsonReport> json;
  const std::string done_status = request.convert                            ? "converted"
                                  : request.direction == Direction::kEncrypt ? "encrypted"
                                                                             : "decrypted";
  if (request.report) json.emplace(*request.report, done_status);
  const InterruptGuard interrupt_guard;
  StandardStreams streams{*console.in.rdbuf(), console.in_size, *console.out.rdbuf()};
  const bool batch = request.recursive || jobs.size() + planned.refused.size() > 1;
  BatchReport report(console, request.direction, request.quiet, batch, jobs.size(), planned.bytes);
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
    const auto shown_settled = observer.settled;
    observer.settled = [&json, &request, shown_settled](const Job& job, const JobOutcome& outcome) {
      json->Settled(job, outcome, request.dry_run);
      if (shown_settled) shown_settled(job, outcome);
    };
  }
  JobSettings settings;
  settings.password = &passwords.First();
  settings.age = age;
  settings.identifier = passwords.first_probe.get();
  settings.streams = &streams;
  if (passwords.forms.size() > 1) {
    for (const PasswordForms& password : passwords.forms) settings.passwords.push_back(&password);
    settings.probes = passwords.probes.get();
  }
  settings.judge_results = plan.judges_results;
  settings.accept_unverified = request.accept_unverified;
  settings.dry_run = request.dry_run;
  settings.resume = request.convert;
  settings.verify = request.verify || request.remove_source;
  settings.remove_source = request.remove_source;
  settings.group_syncs = batch;
  BatchSummary summary = RunBatch(jobs, settings, observer, Parallelism(request));
  for (const JobFailure& unreadable : planned.refused) {
    if (!batch) ReportError(console, unreadable.reason);
    if (json) json->Failed(unreadable.source, unreadable.reason);
    summary.failures.push_back(unreadable);
    ++summary.failed;
  }
  if (json) ReportTheRest(*json, planned, summary);
  // What the walk passed over counts as skipped, by kind, as the report says.
  for (const PassedOver& passed : planned.passed_over) ++summary.skipped_kinds[passed.kind];
  report.End(summary, planned.skipped);
  if (request.dry_run) console.err << "encdec: a dry run: nothing was written\n" << std::flush;
  if (summary.cancelled) return InterruptedStatus(StopSignal());
  if (summary.failed > 0) return kExitFailure;
  return summary.not_verified > 0 ? kExitNotVerified : kExitSuccess;
}

// The identify probes of the passwords, made as files need them.
void MakeProbes(Passwords& passwords) {
  std::vector<const PasswordForms*> each;
  if (passwords.forms.empty()) {
    static const PasswordForms kNoPassword;
    each.push_back(&kNoPassword);
  }
  for (const PasswordForms& password : passwords.forms) each.push_back(&password);
  passwords.probes = std::make_unique<PasswordProbes>(std::move(each));
  passwords.first_probe = passwords.probes->At(0);
}

// Every legacy password in its forms (refusing what the code page cannot
// carry when code_page), with an identify probe for each when some job needs
// one.
Passwords MakePasswords(std::vector<SecretBytes> typed, bool code_page, bool identifiers) {
  Passwords passwords;
  for (const SecretBytes& utf8 : typed) {
    passwords.forms.push_back(PasswordFormsChecked(utf8, code_page));
  }
  if (identifiers) MakeProbes(passwords);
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
AgeSettings AgeSettingsOf(const JobRequest& request, const SecretBytes* passphrase,
                          const KeyFilePrompts& prompts) {
  CheckWorkFactor(request);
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
int RunConversion(const Request& request, const JobRequest& job_request, const RunPlan& plan,
                  const JobPlan& planned, Console& console) {
  CheckConversionOptions(job_request, plan);
  const bool passphrase = job_request.passphrase_given;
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
  const AgeSettings age = AgeSettingsOf(job_request, passphrase ? &new_passphrase : nullptr,
                                        KeyPrompts(request, console));
  return RunJobs(planned, request, job_request, plan, passwords, &age, console);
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
        request.files.empty() || (request.files.size() == 1 && request.files[0] == "-");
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
  const Algorithm* chosen = request.algorithm ? &AlgorithmNamed(*request.algorithm) : nullptr;
  // Recipients (-r, -R) can only mean age.
  if (chosen == nullptr && request.direction == Direction::kEncrypt &&
      request.age.HasRecipients()) {
    chosen = &AgeFormat();
  }
  // Standard input that begins as an age file is one, without -a.
  const StandardInputPeek peek(request, console);
  if (peek.Age()) chosen = &AgeFormat();
  const JobRequest job_request = JobRequestOf(request, chosen);
  CheckAlgorithmChosen(job_request);
  if (request.jobs && *request.jobs == 0) throw UsageError("-j takes a number of jobs from 1 up");
  // Before any plugin may start, whenever the password is read.
  for (const PasswordOptions* options : {&request.password, &request.passphrase}) {
    if (options->env) HideFromPlugins(*options->env);
  }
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
  const JobPlan planned = PlanJobs(job_request);
  const RunPlan plan = PlanRun(job_request, planned);
  CheckStandardStreams(job_request, plan,
                       {console.in_closed, console.out_closed, console.out_is_terminal});
  CheckPasswordDescriptors(job_request, plan);
  if (request.convert) {
    return SayWhereResultsWent(RunConversion(request, job_request, plan, planned, console),
                               planned.jobs, console);
  }
  CheckAgeOptions(job_request, plan);
  // The password as typed; for the legacy algorithms also as code-page text.
  SecretBytes typed;
  Passwords passwords;
  if (request.direction == Direction::kDecrypt && plan.needs_password &&
      !PasswordGiven(request.password)) {
    CheckAgeFilesTakeAPassphrase(planned.jobs);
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
  if (!passwords.probes && plan.to_identify) MakeProbes(passwords);
  std::optional<AgeSettings> age;
  if (plan.age) {
    age = AgeSettingsOf(job_request, plan.needs_password ? &typed : nullptr,
                        KeyPrompts(request, console));
  }
  return SayWhereResultsWent(
      RunJobs(planned, request, job_request, plan, passwords, age ? &*age : nullptr, console),
      planned.jobs, console);
}

}  // namespace encdec::cli
