#include "jobs/job.h"

#include "cipher/error.h"
#include "ciphers/naming.h"
#include "formats/age/keys.h"
#include "io/destination.h"
#include "io/file_sample.h"
#include "jobs/formats.h"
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
      job.FromStandardInput() ? OpenStreamInput(streams->in, streams->in_size)
                              : OpenFileInput(cipher, job.direction, job.source, &mode);
  const Destination::Existing existing =
      job.keep_existing ? Destination::Existing::kKeep : Destination::Existing::kReplace;
  const std::unique_ptr<JobOutput> output =
      job.ToStandardOutput() ? OpenStreamOutput(streams->out)
                             : OpenFileOutput(job.dest, ResultMode(mode), existing,
                                              job.dest_from_rule ? Destination::Naming::kByRule
                                                                 : Destination::Naming::kGiven);
  Transform(codec, *input, *output, {observer.check_cancel, observer.input_done}, observer.started);
}

}  // namespace

Job PlanFileJob(Direction direction, const Algorithm* algorithm,
                const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& output) {
  Job job{direction, algorithm, source, {}};
  const bool age = algorithm != nullptr && algorithm->IsAge();
  job.dest_from_rule = !output;
  if (output) {
    job.dest = *output;
  } else if (direction == Direction::kEncrypt) {
    job.dest = age ? AgeEncryptedName(source) : EncryptedName(source, *algorithm);
  } else {
    job.dest = age ? AgeDecryptedName(source) : DecryptedName(source);
    job.keep_existing = age;
  }
  return job;
}

Job PlanConversion(const Algorithm* algorithm, const std::filesystem::path& source,
                   const std::optional<std::filesystem::path>& output) {
  Job job{Direction::kDecrypt, algorithm, source, {}};
  job.to_age = true;
  job.dest = output ? *output : AgeEncryptedName(WithoutEncryptedEnding(source));
  job.keep_existing = !output;
  job.dest_from_rule = !output;
  return job;
}

Job PlanToStandardOutput(Direction direction, const Algorithm* algorithm,
                         const std::filesystem::path& source) {
  return Job{direction, algorithm, source, {}};
}

Job PlanFromStandardInput(Direction direction, const Algorithm& algorithm,
                          const std::filesystem::path& dest) {
  return Job{direction, &algorithm, {}, dest};
}

void RunJob(const Job& job, Cipher& cipher, std::u16string_view password,
            const JobObserver& observer, StandardStreams* streams) {
  const ProgressConnection connection(cipher, observer);
  const std::unique_ptr<Codec> codec = CipherCodec(cipher, job.direction, password);
  RunThrough(job, *codec, &cipher, streams, observer);
}

void RunJob(const Job& job, const JobSettings& settings, const JobObserver& observer) {
  const Algorithm* algorithm = job.algorithm;
  if (algorithm == nullptr) {
    algorithm = &Identify(job, settings);
    if (observer.identified) observer.identified(*algorithm);
  }
  if (algorithm->IsAge() || job.to_age) {
    if (settings.age == nullptr) throw OwnError("no age recipients or identities were given");
    if (algorithm->IsAge()) {
      if (job.to_age) throw OwnError("it is an age file already; nothing to convert");
      const std::unique_ptr<Codec> codec = AgeCodec(*settings.age, job.direction);
      std::optional<age::ScryptCostNotice> notice;
      if (observer.costly_passphrase) notice.emplace(observer.costly_passphrase);
      RunThrough(job, *codec, nullptr, settings.streams, observer);
      return;
    }
  }
  const std::unique_ptr<Cipher> cipher = algorithm->create();
  if (!job.to_age) {
    RunJob(job, *cipher, settings.password, observer, settings.streams);
    return;
  }
  const ProgressConnection connection(*cipher, observer);
  const std::unique_ptr<Codec> codec = ConversionCodec(*cipher, settings.password, *settings.age);
  RunThrough(job, *codec, cipher.get(), settings.streams, observer);
}

}  // namespace encdec
