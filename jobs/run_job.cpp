#include <unistd.h>

#include <cerrno>

#include "ciphers/naming.h"
#include "error/error.h"
#include "formats/age/recipients/keys.h"
#include "io/destination.h"
#include "io/fd.h"
#include "io/file_sample.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "jobs/transform.h"
#include "jobs/trial.h"
#include "jobs/verify.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// Installs the observer's progress handler for the length of a run.
class ProgressConnection {
 public:
  ProgressConnection(Cipher& cipher, const JobObserver& observer) : cipher_(cipher) {
    cipher_.SetProgressHandler([&observer](std::int32_t percent) {
      if (observer.check_cancel) observer.check_cancel();
      if (observer.progress) observer.progress(percent);
    });
  }
  ~ProgressConnection() { cipher_.SetProgressHandler({}); }
  ProgressConnection(const ProgressConnection&) = delete;
  ProgressConnection& operator=(const ProgressConnection&) = delete;

 private:
  Cipher& cipher_;
};

// The algorithm of a job's source, told from the file itself.
const Algorithm& Identify(const Job& job, const JobSettings& settings) {
  if (settings.identifier == nullptr || job.FromStandardInput()) {
    throw OwnError("cannot tell the algorithm of standard input; give it with -a ITEM");
  }
  const Identification found = IdentifyFile(*settings.identifier, job.source);
  if (found.age) return AgeFormat();
  if (found.fits.size() == 1) return *FindAlgorithm(found.fits.front().item);
  const std::string what = found.fits.empty() ? "no algorithm fits it under this password"
                                              : "it could be " + Describe(found);
  throw OwnError("cannot tell its algorithm for certain: " + what +
                 "; nothing was written (give the algorithm with -a ITEM)");
}

// Runs a job's bytes through the codec, between its ends.
void RunThrough(const Job& job, Codec& codec, const Cipher* cipher, StandardStreams* streams,
                const JobObserver& observer) {
  mode_t mode = 0666;  // what a new file made from a stream gets, before the umask
  const std::unique_ptr<JobInput> input =
      job.FromStandardInput()
          ? OpenStreamInput(streams->in, streams->in_size)
          : OpenFileInput(cipher, job.direction, job.source, &mode, job.walked_from);
  const Destination::Existing existing =
      job.keep_existing ? Destination::Existing::kKeep : Destination::Existing::kReplace;
  const std::unique_ptr<JobOutput> output =
      job.ToStandardOutput() ? OpenStreamOutput(streams->out)
                             : OpenFileOutput(job.dest, ResultMode(mode), existing,
                                              job.dest_from_rule ? Destination::Naming::kByRule
                                                                 : Destination::Naming::kGiven);
  Transform(codec, *input, *output, {observer.check_cancel, observer.input_done}, observer.started);
}

// Runs a legacy job with its cipher object, which reports progress to the
// observer for the length of the run.
void RunLegacy(const Job& job, Cipher& cipher, const PasswordForms& password,
               const JobObserver& observer, StandardStreams* streams) {
  const ProgressConnection connection(cipher, observer);
  const std::unique_ptr<Codec> codec = CipherCodec(cipher, job.direction, password);
  RunThrough(job, *codec, &cipher, streams, observer);
}

JobOutcome Skipped(JobOutcome outcome, std::string kind, std::string reason) {
  outcome.status = JobOutcome::Status::kSkipped;
  outcome.skip_kind = std::move(kind);
  outcome.reason = std::move(reason);
  return outcome;
}

// Whether the job chooses its algorithm and password by trying them.
bool TriesPasswords(const Job& job, const JobSettings& settings) {
  if (job.FromStandardInput() || job.direction != Direction::kDecrypt) return false;
  if (job.algorithm != nullptr && IsAge(*job.algorithm)) return false;
  return settings.judge_results || settings.dry_run || PasswordCount(settings) > 1;
}

// A conversion whose result exists: skipped when the result holds the
// source, else a failure that keeps both.
JobOutcome ResumeConversion(const Job& job, const JobSettings& settings, JobOutcome outcome) {
  const AgeSettings& age = *settings.age;
  const PasswordForms& password = PasswordAt(settings, outcome.password - 1);
  if (!age.identities.empty()) {
    bool same = false;
    try {
      const std::unique_ptr<Cipher> cipher = outcome.algorithm->create();
      same = AgePlainDigest(job.dest, age) == LegacyPlainDigest(job.source, *cipher, password);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception&) {
      same = false;
    }
    if (!same) {
      throw OwnError(QuotedName(job.dest) +
                     " exists already and does not hold this file's content; both are kept: move "
                     "or rename it, then convert again");
    }
    outcome.result_checked = true;
    return Skipped(std::move(outcome), "already converted", "already converted (verified)");
  }
  if (!WellFormedAgeFileFor(job.dest, age)) {
    throw OwnError(QuotedName(job.dest) +
                   " exists already and is not a complete age file for these recipients; both "
                   "are kept: move or rename it, then convert again");
  }
  outcome.verified = false;
  return Skipped(std::move(outcome), "already converted",
                 "already converted (not verified: give -i IDENTITY to check it)");
}

// Removes the source of a result that was decrypted again and matched.
void RemoveSource(const Job& job, JobOutcome& outcome) {
  if (!outcome.result_checked) return;
  if (::unlink(job.source.c_str()) != 0) {
    throw SystemError("Cannot remove", QuotedName(job.source), errno);
  }
  SyncFolderOf(job.source);
  outcome.source_removed = true;
}

}  // namespace

JobOutcome RunJob(const Job& job, const JobSettings& settings, const JobObserver& observer) {
  JobOutcome outcome;
  const Algorithm* algorithm = job.algorithm;
  std::size_t password_index = 0;
  if (TriesPasswords(job, settings)) {
    const Trial trial = TryPasswords(job, settings);
    if (!trial.not_encrypted.empty()) {
      return Skipped(std::move(outcome), "not encrypted",
                     "not encrypted (" + trial.not_encrypted + ")");
    }
    if (!trial.not_identified.empty()) {
      return Skipped(std::move(outcome), "not identified", trial.not_identified);
    }
    algorithm = trial.algorithm;
    password_index = trial.password;
    outcome.verified = trial.verified;
    outcome.evidence = trial.evidence;
    if (!trial.verified) outcome.reason = "not verified: " + trial.evidence;
    if (job.algorithm == nullptr && observer.identified) observer.identified(*algorithm);
  } else if (algorithm == nullptr) {
    algorithm = &Identify(job, settings);
    if (observer.identified) observer.identified(*algorithm);
  }
  outcome.algorithm = algorithm;
  outcome.password = password_index + 1;
  const PasswordForms& password = PasswordAt(settings, password_index);
  if (IsAge(*algorithm) || job.to_age) {
    if (settings.age == nullptr) throw OwnError("no age recipients or identities were given");
    if (IsAge(*algorithm)) {
      if (job.to_age) {
        if (TriesPasswords(job, settings)) {
          return Skipped(std::move(outcome), "age file", "an age file already");
        }
        throw OwnError("it is an age file already; nothing to convert");
      }
      if (settings.dry_run) return outcome;
      const std::unique_ptr<Codec> codec = AgeCodec(*settings.age, job.direction);
      std::optional<age::ScryptCostNotice> notice;
      if (observer.costly_passphrase) notice.emplace(observer.costly_passphrase);
      RunThrough(job, *codec, nullptr, settings.streams, observer);
      return outcome;
    }
  }
  const std::unique_ptr<Cipher> cipher = algorithm->create();
  if (job.to_age && settings.resume && !job.ToStandardOutput() &&
      std::filesystem::exists(std::filesystem::symlink_status(job.dest))) {
    outcome = ResumeConversion(job, settings, std::move(outcome));
    if (settings.remove_source && !settings.dry_run) RemoveSource(job, outcome);
    return outcome;
  }
  if (settings.dry_run) return outcome;
  if (!job.to_age) {
    RunLegacy(job, *cipher, password, observer, settings.streams);
    return outcome;
  }
  const ProgressConnection connection(*cipher, observer);
  DigestTaker converted;
  std::function<void(std::span<const std::uint8_t>)> tap;
  if (settings.verify)
    tap = [&converted](std::span<const std::uint8_t> bytes) { converted.Add(bytes); };
  const std::unique_ptr<Codec> codec = ConversionCodec(*cipher, password, *settings.age, tap);
  RunThrough(job, *codec, cipher.get(), settings.streams, observer);
  if (settings.verify && !job.ToStandardOutput()) {
    if (AgePlainDigest(job.dest, *settings.age) != converted.Finish()) {
      throw OwnError(QuotedName(job.dest) +
                     " does not decrypt to what was converted: the disk or memory may be failing; "
                     "the source is kept");
    }
    outcome.result_checked = true;
    if (settings.remove_source) RemoveSource(job, outcome);
  }
  return outcome;
}

}  // namespace encdec
