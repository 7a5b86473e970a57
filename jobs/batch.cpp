#include "jobs/batch.h"

#include <new>

#include "cipher/error.h"

namespace encdec {

std::string LikelyCause(const std::exception& e, Direction direction) {
  const auto* error = dynamic_cast<const Error*>(&e);
  if (error == nullptr || direction != Direction::kDecrypt) return "";
  // A container that does not decrypt to a sound header or length is what a
  // wrong key, another algorithm's output or damage all look like.
  const bool container_fault =
      (error->Number() == error_number::kOwn &&
       error->Message().starts_with("Incorrect size descriptor")) ||
      error->Number() == error_number::kSubscriptOutOfRange ||
      error->Number() == error_number::kOverflow;
  return container_fault ? "wrong password, wrong algorithm, or a damaged file" : "";
}

std::string DescribeFailure(const std::exception& e, Direction direction) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "not enough memory";
  const std::string cause = LikelyCause(e, direction);
  return cause.empty() ? std::string(e.what()) : std::string(e.what()) + " (" + cause + ")";
}

BatchSummary RunBatch(const std::vector<Job>& jobs, const std::u16string& password,
                      const BatchObserver& observer, StandardStreams* streams) {
  BatchSummary summary;
  for (const Job& job : jobs) {
    try {
      const JobObserver job_observer =
          observer.job_observer ? observer.job_observer(job) : JobObserver{};
      if (job_observer.check_cancel) job_observer.check_cancel();
      RunJob(job, password, job_observer, streams);
      if (job_observer.check_cancel) job_observer.check_cancel();
      ++summary.done;
    } catch (const Cancelled&) {
      summary.cancelled = true;
      return summary;
    } catch (const std::exception& e) {
      ++summary.failed;
      if (observer.failed) observer.failed(job, DescribeFailure(e, job.direction));
    }
  }
  return summary;
}

}  // namespace encdec
