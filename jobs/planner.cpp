/*
 * Turns a JobRequest into the plan of a run and refuses, before any work, what cannot be carried
 * out. PlanJobs checks -o first, gathers the sources (walking folders when recursive), picks each
 * file's algorithm, shapes each job by where it reads and writes, drops refused jobs, totals the
 * sizes and then separates the conversions' result names. PlanRun then folds the finished jobs and
 * the options into one RunPlan. The Check functions that take a RunPlan read its flags, so PlanRun
 * must come before them. Each refusal is thrown as UsageError or RequestFailure, and the first one
 * that fails ends the checks.
 */
#include "jobs/planner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "jobs/age_settings.h"
#include "jobs/formats.h"
#include "jobs/result_names.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// "-" is standard input among the files and standard output after -o; both comparisons below use
// this one value.
const fs::path kStandardStreams = "-";

// Whether a name is the process's own standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1): the result then goes there as -o - sends it.
bool NamesStandardOutput(const std::string& output) {
  // With pid 1234 this is "/proc/1234/fd/1". Names are compared as exact text, so another spelling
  // of the same path does not match.
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/1";
  for (const char* name :
       {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/proc/thread-self/fd/1"}) {
    if (output == name) return true;
  }
  return output == own;
}

// Whether the file is what standard input reads (/dev/stdin, /dev/fd/0, or
// the very file or pipe it is connected to).
bool NamesStandardInput(const std::string& file) {
  // stat follows links, so /dev/stdin matches through to the file or pipe it resolves to; when
  // either stat fails the answer is false.
  struct stat named {
  }, input{};
  return ::stat(file.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

// Having no FILE counts as one read of standard input, and "a - -" counts two, which is refused.
// -o passes with no FILE at all, because size() is 0 then.
void CheckOutput(const JobRequest& request) {
  const bool none_given = request.files.empty();
  const std::size_t from_standard_input =
      none_given ? 1 : std::count(request.files.begin(), request.files.end(), kStandardStreams);
  if (from_standard_input > 1) throw UsageError("standard input (-) can be read only once");
  if (!request.output) return;
  if (request.recursive) throw UsageError("-o names the output of a single FILE, not of folders");
  if (request.files.size() > 1) throw UsageError("-o names the output of a single FILE");
  if (request.output->empty()) throw UsageError("-o takes a file name, or - for standard output");
}

// The algorithm a file is read with; null when the file tells it.
const Algorithm* AlgorithmFor(const JobRequest& request, const FoundFile& file, bool stdin_source) {
  // With names_first the name's format wins and -a is only the fallback, so the result is null
  // when neither says anything.
  if (request.names_first) {
    const Algorithm* named = FormatOfFile(file.path);
    return named != nullptr ? named : request.algorithm;
  }
  // Identities are for age: standard input and every file are then taken to
  // be age files, and anything else is "not an age file".
  const Algorithm* age_only =
      request.age.HasIdentities() && !request.convert ? &AgeFormat() : nullptr;
  if (stdin_source && request.algorithm == nullptr && age_only == nullptr) {
    throw UsageError("decrypting standard input needs -a ITEM");
  }
  // Once -a is given it is every file's algorithm, even with age identities or for standard input.
  if (request.algorithm != nullptr) return request.algorithm;
  // A name that says nothing: the algorithm is told from the file itself.
  return stdin_source || age_only != nullptr ? age_only : FormatOfFile(file.path);
}

// Builds one of three shapes of job: standard input to a named file, either end a standard stream,
// or file to file.
Job PlanJob(const JobRequest& request, const FoundFile& file, const Algorithm* algorithm) {
  const bool stdin_source = file.path == kStandardStreams;
  // -o /dev/stdout is treated like -o -, so the result goes through the output stream instead of
  // reopening the path.
  const bool to_standard_output = request.output && (*request.output == kStandardStreams ||
                                                     NamesStandardOutput(*request.output));
  if (stdin_source && request.output && !to_standard_output) {
    Job job = PlanFromStandardInput(request.direction, *algorithm, *request.output);
    job.to_age = request.convert;
    return job;
  }
  if (stdin_source || to_standard_output) {
    // A file whose name says nothing is told from its content, as for a file.
    Job job = PlanToStandardOutput(request.direction, algorithm, stdin_source ? "" : file.path);
    job.to_age = request.convert;
    return job;
  }
  std::optional<fs::path> output;
  if (request.output) output = *request.output;
  Job job = request.convert ? PlanConversion(algorithm, file.path, output)
                            : PlanFileJob(request.direction, algorithm, file.path, output);
  // Only file-to-file jobs keep the folder their walk came from.
  job.walked_from = file.walked_from;
  return job;
}

// What a walk found, as the sources of a request.
void AddWalked(WalkResult walked, Sources& sources) {
  // Assigns files and skipped rather than adding to them, while walk errors are appended to
  // unreadable after any empty-name refusals that are already there.
  sources.files = std::move(walked.files);
  sources.skipped = walked.skipped;
  sources.passed_over = std::move(walked.passed_over);
  for (auto& [folder, reason] : walked.errors) sources.unreadable.push_back({folder, reason});
}

// Whether the jobs choose their algorithm and password by trying them, as a
// batch that must be trusted does: every conversion, and a decryption of
// folders or several files.
bool JudgesResults(const JobRequest& request, std::size_t jobs) {
  // A single named file decrypted gives false; two files or -r give true; encryption gives true
  // only through convert.
  return request.convert ||
         (request.direction == Direction::kDecrypt && (request.recursive || jobs > 1));
}

}  // namespace

const Algorithm& AlgorithmNamed(std::string_view typed) {
  const Algorithm* algorithm = MatchFormat(typed);
  if (algorithm == nullptr) {
    throw UsageError("unknown algorithm \"" + std::string(typed) + "\"; the algorithms are " +
                     FormatList());
  }
  return *algorithm;
}

// A conversion is exempt, since its sources are decrypted and their algorithm can be told from
// them.
void CheckAlgorithmChosen(const JobRequest& request) {
  if (request.algorithm == nullptr && request.direction == Direction::kEncrypt &&
      !request.convert) {
    throw UsageError("encrypt needs -a ITEM (see \"encdec list\")");
  }
}

// Empty names are refused with the message an open would give, and the rest of the request still
// goes ahead.
Sources CollectSources(const JobRequest& request) {
  Sources sources;
  std::vector<fs::path> roots;
  for (const fs::path& file : request.files) {
    // An empty name (a script's unset variable) names no file; standard input
    // is "-" or no FILE at all.
    if (file.empty()) {
      sources.unreadable.push_back({"", "Cannot open '': No such file or directory"});
    } else {
      roots.push_back(file);
    }
  }
  // Named files get size 0 and no walk folder, and duplicates go through RemoveRepeats.
  if (!request.recursive) {
    for (const auto& root : roots) sources.files.push_back({root, 0, {}});
    RemoveRepeats(sources.files);
    return sources;
  }
  WalkRules rules;
  rules.follow_links = request.follow_links;
  // Which files the walk takes depends on direction, convert and whether -a was given.
  rules.take = TakeRule(request.direction, request.convert, request.algorithm != nullptr);
  AddWalked(Walk(roots, rules), sources);
  return sources;
}

JobPlan PlanJobs(const JobRequest& request) {
  CheckOutput(request);
  Sources sources = CollectSources(request);
  JobPlan plan;
  // A conversion's jobs are decryptions of legacy sources.
  plan.direction = request.convert ? Direction::kDecrypt : request.direction;
  plan.skipped = sources.skipped;
  plan.passed_over = std::move(sources.passed_over);
  plan.refused = std::move(sources.unreadable);
  std::vector<FoundFile> files = std::move(sources.files);
  // Tested on request.files, not on what was collected: files {""} gives one refusal and no
  // standard input job.
  if (request.files.empty()) files.push_back({kStandardStreams, 0, {}});
  for (const FoundFile& file : files) {
    const Algorithm* algorithm = AlgorithmFor(request, file, file.path == kStandardStreams);
    // With names_first, a convert source whose name says age counts as skipped and never becomes a
    // job.
    if (request.names_first && request.convert && algorithm != nullptr && IsAge(*algorithm)) {
      ++plan.skipped;  // an age file is converted already
      continue;
    }
    Job job = PlanJob(request, file, algorithm);
    // A refused job adds neither a job nor its bytes to the totals.
    if (request.refuse_kept_destinations) {
      if (std::string reason = KeptDestinationReason(job); !reason.empty()) {
        plan.refused.push_back({file.path, std::move(reason)});
        continue;
      }
    }
    // A file named on the command line (not walked) has its size looked up,
    // so that the total is known before the batch starts.
    std::error_code error;
    // Walked files carry their size. A named file has 0 and is looked up, standard input keeps 0,
    // and a failed lookup adds nothing.
    const std::uintmax_t size = file.size != 0 || file.path == kStandardStreams
                                    ? file.size
                                    : fs::file_size(file.path, error);
    if (!error) plan.bytes += size;
    plan.jobs.push_back(std::move(job));
  }
  // Runs only after every job exists, because a result's name depends on the other conversions of
  // the run.
  SeparateResultNames(plan.jobs);
  // Counts the jobs left after refusals: two files decrypted, one refused, leave one job and false
  // unless recursive.
  plan.judges_results = JudgesResults(request, plan.jobs.size());
  return plan;
}

// Unlike PlanJobs, nothing is deduplicated, empty names are not refused, and named files add 0
// bytes. Each job's null algorithm makes it be identified from its file.
JobPlan PlanIdentification(const JobRequest& request) {
  Sources sources;
  if (request.recursive) {
    WalkRules rules;
    rules.follow_links = request.follow_links;
    rules.take = [](const fs::path&) { return true; };
    AddWalked(Walk(request.files, rules), sources);
  } else {
    for (const fs::path& file : request.files) sources.files.push_back({file, 0, {}});
  }
  JobPlan plan;
  plan.direction = Direction::kDecrypt;
  plan.skipped = sources.skipped;
  plan.passed_over = std::move(sources.passed_over);
  plan.refused = std::move(sources.unreadable);
  for (const FoundFile& file : sources.files) {
    plan.jobs.push_back(PlanFileJob(Direction::kDecrypt, nullptr, file.path));
    plan.bytes += file.size;
  }
  return plan;
}

std::string KeptDestinationReason(const Job& job) {
  std::error_code error;
  // symlink_status lets a dangling link count as existing, while a name that cannot be examined at
  // all counts as absent.
  if (!job.keep_existing || !fs::exists(fs::symlink_status(job.dest, error))) return "";
  return QuotedName(job.dest) +
         " exists already and is kept, as it may be the original: move or rename it, then "
         "decrypt again";
}

// Each flag is an OR over the jobs. A job whose algorithm is unknown sets both age and legacy,
// since identification could find either.
RunPlan PlanRun(const JobRequest& request, const JobPlan& jobs) {
  RunPlan plan;
  plan.chosen = request.algorithm;
  plan.chosen_age = request.algorithm != nullptr && IsAge(*request.algorithm);
  plan.judges_results = jobs.judges_results;
  // With no jobs, needs_password stays what the request said.
  plan.needs_password = request.password_given;
  // age needs a passphrase where no keys are given to encrypt to or decrypt with.
  const bool age_keys = request.direction == Direction::kEncrypt ? request.age.HasRecipients()
                                                                 : request.age.HasIdentities();
  for (const Job& job : jobs.jobs) {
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
    // Filled once per known legacy job, so an algorithm may appear more than once.
    if (known && !age) plan.legacy_algorithms.push_back(job.algorithm);
  }
  return plan;
}

void CheckStandardStreams(const JobRequest& request, const RunPlan& plan,
                          const StreamState& streams) {
  // Closed streams fail as RequestFailure before the terminal check, which is a UsageError.
  if (plan.reads_standard_input && streams.in_closed) {
    throw RequestFailure("standard input is closed: there is nothing to read");
  }
  if (plan.writes_standard_output && streams.out_closed) {
    throw RequestFailure("standard output is closed: the result has nowhere to go; give -o FILE");
  }
  // A conversion writes encrypted data, as an encryption does.
  const bool encrypting = request.convert || request.direction == Direction::kEncrypt;
  // Armored age output is printable text, so only unarmored encrypted output to a terminal is
  // refused.
  if (plan.writes_standard_output && encrypting && streams.out_is_terminal && !request.age.armor) {
    throw UsageError(
        "refusing to write encrypted data to a terminal: redirect standard output, give -o FILE, "
        "or " +
        std::string(plan.writes_age ? "--armor for printable text"
                                    : "use --text for a short text"));
  }
}

void CheckPasswordDescriptors(const JobRequest& request, const RunPlan& plan) {
  // A password on standard input matters only when the data also comes from standard input.
  if (!plan.reads_standard_input) return;
  for (const PasswordSource& source : request.password_sources) {
    if (source.fd == 0) {
      throw UsageError(source.option_stem +
                       "-fd 0 reads standard input, which the data comes from: give the password "
                       "another way, or the data as FILE");
    }
    for (const std::string& file : source.files) {
      // Files are matched by device and inode, so a link or /dev/fd/0 that reaches standard input
      // is refused too.
      if (!NamesStandardInput(file)) continue;
      throw UsageError(source.option_stem + "-file " + QuotedName(file) +
                       " is standard input, which the data comes from: give the password "
                       "another way, or the data as FILE");
    }
  }
}

void CheckAgeOptions(const JobRequest& request, const RunPlan& plan) {
  const bool encrypting_options = request.age.HasRecipients() || request.age.armor;
  if (encrypting_options && request.direction == Direction::kDecrypt) {
    throw UsageError("-r, -R and --armor are for encrypting to age");
  }
  // With no -a, chosen_age is false, so -r without -a age is refused here.
  if (encrypting_options && !plan.chosen_age) {
    throw UsageError("-r, -R and --armor encrypt to age: give -a age");
  }
  if (request.age.HasIdentities() && request.direction == Direction::kEncrypt) {
    throw UsageError("-i and --plugin are for decrypting age files");
  }
  // -i is allowed when no -a is given, since each file's algorithm is then told from the file.
  if (request.age.HasIdentities() && plan.chosen != nullptr && !plan.chosen_age) {
    throw UsageError("-i decrypts age files only; it does not go with -a " +
                     std::string(plan.chosen->item));
  }
  if (request.age.HasRecipients() && request.password_given) {
    throw UsageError(
        "give recipients (-r, -R) or a passphrase (-p, --password-...), not both: age does not "
        "mix them");
  }
}

// A conversion must not name age as its source algorithm.
void CheckConversionOptions(const JobRequest& request, const RunPlan& plan) {
  if (plan.chosen_age) {
    throw UsageError("convert turns legacy files into age files; -a names their algorithm");
  }
  // Equal means both or neither: with both given the first message is used, with neither the
  // second.
  if (request.passphrase_given == request.age.HasRecipients()) {
    throw UsageError(request.passphrase_given
                         ? "give recipients (-r, -R) or a passphrase (--to-passphrase...), "
                           "not both: age does not mix them"
                         : "convert needs the age recipients (-r, -R) or a passphrase "
                           "(--to-passphrase, --to-passphrase-file, -env, -fd)");
  }
}

// identities says whether there are keys to decrypt the results with; verification and removal
// both read each result back.
void CheckTrialOptions(const JobRequest& request, bool identities) {
  if (request.remove_source && !request.convert) {
    throw UsageError("--remove-source is for convert");
  }
  const bool verifying = request.verify || request.remove_source;
  if (verifying && !identities) {
    throw UsageError(
        "--verify and --remove-source decrypt each result again: give -i IDENTITY (the secret "
        "key of a recipient) or convert to a passphrase");
  }
}

void CheckWorkFactor(const JobRequest& request) {
  const std::optional<int>& work_factor = request.age.max_work_factor;
  // Both ends are inclusive, and an absent value passes.
  if (work_factor && (*work_factor < 1 || *work_factor > MaxAgeWorkFactor())) {
    throw UsageError("--max-work-factor takes a number from 1 to " +
                     std::to_string(MaxAgeWorkFactor()) + " (age's own limit)");
  }
}

}  // namespace encdec
