#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ciphers/naming.h"
#include "error/error.h"
#include "formats/age/recipients/keys.h"
#include "io/destination.h"
#include "io/fd.h"
#include "io/file_sample.h"
#include "io/files.h"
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

// The folder of a job that writes its result beside its source, under a name
// the rule made: the source, the result, its check and the source's removal
// all go through it. Null for any other job.
std::unique_ptr<JobFolder> FolderOf(const Job& job) {
  if (job.FromStandardInput() || job.ToStandardOutput() || !job.dest_from_rule ||
      job.dest.parent_path() != job.source.parent_path()) {
    return nullptr;
  }
  return std::make_unique<JobFolder>(job.source.parent_path(), job.walked_from);
}

// The descriptor a job's source is opened in: its folder's when a walk found
// it (no link is followed there); -1, its path, when it was named, as a link
// named is followed.
int SourceFolderFd(const Job& job, const JobFolder* folder) {
  return folder != nullptr && !job.walked_from.empty() ? folder->Descriptor() : -1;
}

// Runs a job's bytes through the codec, between its ends.
void RunThrough(const Job& job, Codec& codec, const Cipher* cipher, StandardStreams* streams,
                const JobObserver& observer, const JobFolder* folder = nullptr) {
  mode_t mode = 0666;  // what a new file made from a stream gets, before the umask
  const int folder_fd = folder != nullptr ? folder->Descriptor() : -1;
  const std::unique_ptr<JobInput> input =
      job.FromStandardInput() ? OpenStreamInput(streams->in, streams->in_size)
                              : OpenFileInput(cipher, job.direction, job.source, &mode,
                                              job.walked_from, SourceFolderFd(job, folder));
  const Destination::Existing existing =
      job.keep_existing ? Destination::Existing::kKeep : Destination::Existing::kReplace;
  const std::unique_ptr<JobOutput> output =
      job.ToStandardOutput() ? OpenStreamOutput(streams->out)
                             : OpenFileOutput(job.dest, ResultMode(mode), existing,
                                              job.dest_from_rule ? Destination::Naming::kByRule
                                                                 : Destination::Naming::kGiven,
                                              folder_fd);
  Transform(codec, *input, *output, {observer.check_cancel, observer.input_done}, observer.started);
}

// Runs a legacy job with its cipher object, which reports progress to the
// observer for the length of the run.
void RunLegacy(const Job& job, Cipher& cipher, const PasswordForms& password,
               const JobObserver& observer, StandardStreams* streams, const JobFolder* folder) {
  const ProgressConnection connection(cipher, observer);
  const std::unique_ptr<Codec> codec = CipherCodec(cipher, job.direction, password);
  RunThrough(job, *codec, &cipher, streams, observer, folder);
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
JobOutcome ResumeConversion(const Job& job, const JobSettings& settings, JobOutcome outcome,
                            const JobFolder* folder) {
  const AgeSettings& age = *settings.age;
  const PasswordForms& password = PasswordAt(settings, outcome.password - 1);
  const int folder_fd = folder != nullptr ? folder->Descriptor() : -1;
  if (!age.identities.empty()) {
    bool same = false;
    try {
      const std::unique_ptr<Cipher> cipher = outcome.algorithm->create();
      same = AgePlainDigest(job.dest, age, folder_fd) ==
             LegacyPlainDigest(job.source, *cipher, password, SourceFolderFd(job, folder));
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
    return Skipped(std::move(outcome), std::string(kAlreadyConverted),
                   "already converted (verified)");
  }
  if (!WellFormedAgeFileFor(job.dest, age, folder_fd)) {
    throw OwnError(QuotedName(job.dest) +
                   " exists already and is not a complete age file for these recipients; both "
                   "are kept: move or rename it, then convert again");
  }
  outcome.verified = false;
  return Skipped(std::move(outcome), std::string(kAlreadyConverted),
                 "already converted (not verified: give -i IDENTITY to check it)");
}

// Removes the source of a result that was shown right: read back and
// compared, from a plaintext that was judged right. Any other source is kept,
// and the outcome says why.
// It is removed from the job's folder, and only while its name there is the
// file that was read (source_st).
void RemoveSource(const Job& job, JobOutcome& outcome, const JobFolder* folder,
                  const struct stat& source_st) {
  if (!outcome.verified) {
    outcome.source_kept = "not verified";
    return;
  }
  if (!outcome.result_checked) {
    outcome.source_kept = "result not read back";
    return;
  }
  if (folder != nullptr) {
    folder->RemoveIfSame(job.source, source_st, job.source);
  } else {
    if (::unlink(job.source.c_str()) != 0) {
      throw SystemError("Cannot remove", QuotedName(job.source), errno);
    }
    SyncFolderOf(job.source);
  }
  outcome.source_removed = true;
}

// What is at the result's name, links not followed; false when nothing is.
bool StatResult(const Job& job, const JobFolder* folder, struct stat& st) {
  if (folder != nullptr) return folder->Stat(job.dest, st);
  if (::lstat(job.dest.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw SystemError("Cannot read", QuotedName(job.dest), errno);
}

// The source as the job's folder has it now, for its removal; a source that
// is not a regular file there fails as it would when opened.
struct stat SourceStat(const Job& job, const JobFolder* folder) {
  struct stat st {};
  const bool found =
      folder != nullptr ? folder->Stat(job.source, st) : ::lstat(job.source.c_str(), &st) == 0;
  if (!found) throw SystemError("Cannot open", QuotedName(job.source), ENOENT);
  return st;
}

// A dry run's forecast for a result beside its source: the folder must let
// this process make a file in it.
void CheckFolderWritable(const Job& job, const JobFolder& folder) {
  if (::faccessat(folder.Descriptor(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    throw SystemError("Cannot write in the folder of", QuotedName(job.dest), errno);
  }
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
    if (trial.age_file) {
      return Skipped(
          std::move(outcome), "age file",
          "an age file already, not " + std::string(job.algorithm->item) + "; left alone");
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
      RunThrough(job, *codec, nullptr, settings.streams, observer, FolderOf(job).get());
      return outcome;
    }
  }
  const std::unique_ptr<Cipher> cipher = algorithm->create();
  const std::unique_ptr<JobFolder> folder = FolderOf(job);
  struct stat source_st {};
  if (settings.remove_source) source_st = SourceStat(job, folder.get());
  struct stat dest_st {};
  if (job.to_age && settings.resume && !job.ToStandardOutput() &&
      StatResult(job, folder.get(), dest_st)) {
    if (!S_ISREG(dest_st.st_mode)) {
      throw OwnError(QuotedName(job.dest) + " is " +
                     (S_ISLNK(dest_st.st_mode) ? "a symbolic link" : "not a regular file") +
                     ", so it is no result of this file; both are kept: move it away, then "
                     "convert again");
    }
    outcome = ResumeConversion(job, settings, std::move(outcome), folder.get());
    if (settings.remove_source && !settings.dry_run) {
      RemoveSource(job, outcome, folder.get(), source_st);
    }
    return outcome;
  }
  if (settings.dry_run) {
    if (folder) CheckFolderWritable(job, *folder);
    return outcome;
  }
  if (!job.to_age) {
    RunLegacy(job, *cipher, password, observer, settings.streams, folder.get());
    return outcome;
  }
  const ProgressConnection connection(*cipher, observer);
  DigestTaker converted;
  std::function<void(std::span<const std::uint8_t>)> tap;
  if (settings.verify)
    tap = [&converted](std::span<const std::uint8_t> bytes) { converted.Add(bytes); };
  const std::unique_ptr<Codec> codec = ConversionCodec(*cipher, password, *settings.age, tap);
  RunThrough(job, *codec, cipher.get(), settings.streams, observer, folder.get());
  if (settings.verify && !job.ToStandardOutput()) {
    const int folder_fd = folder ? folder->Descriptor() : -1;
    if (AgePlainDigest(job.dest, *settings.age, folder_fd) != converted.Finish()) {
      throw OwnError(QuotedName(job.dest) +
                     " does not decrypt to what was converted: the disk or memory may be failing; "
                     "the source is kept");
    }
    outcome.result_checked = true;
    if (settings.remove_source) RemoveSource(job, outcome, folder.get(), source_st);
  }
  return outcome;
}

}  // namespace encdec
