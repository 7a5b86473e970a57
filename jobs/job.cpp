#include "jobs/job.h"

#include "cipher/error.h"
#include "ciphers/naming.h"
#include "io/files.h"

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

}  // namespace

Job PlanFileJob(Direction direction, const Algorithm& algorithm,
                const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& output) {
  Job job{direction, &algorithm, source, {}};
  if (output) {
    job.dest = *output;
  } else {
    job.dest =
        direction == Direction::kEncrypt ? EncryptedName(source, algorithm) : DecryptedName(source);
  }
  return job;
}

Job PlanStandardStreamsJob(Direction direction, const Algorithm& algorithm) {
  return Job{direction, &algorithm, {}, {}};
}

void RunJob(const Job& job, Cipher& cipher, const std::u16string& password,
            const JobObserver& observer, StandardStreams* streams) {
  const ProgressConnection connection(cipher, observer);
  if (job.OnStandardStreams()) {
    TransformStandardStreams(cipher, job.direction, password, streams->in, streams->in_size,
                             streams->out, observer.started,
                             {observer.check_cancel, observer.input_done});
    return;
  }
  if (observer.started) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(job.source, unknown);
    observer.started(unknown ? 0 : size);
  }
  TransformFile(cipher, job.direction, job.source, job.dest, password,
                {observer.check_cancel, observer.input_done});
}

void RunJob(const Job& job, const std::u16string& password, const JobObserver& observer,
            StandardStreams* streams) {
  if (job.algorithm->create == nullptr) {
    throw OwnError("the algorithm \"" + std::string(job.algorithm->item) +
                   "\" is not available in this build");
  }
  const std::unique_ptr<Cipher> cipher = job.algorithm->create();
  RunJob(job, *cipher, password, observer, streams);
}

}  // namespace encdec
