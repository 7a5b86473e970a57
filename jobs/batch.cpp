#include "jobs/batch.h"

#include <new>

#include "cipher/error.h"

namespace encdec {

std::string DescribeFailure(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "not enough memory";
  return e.what();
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
      if (observer.failed) observer.failed(job, DescribeFailure(e));
    }
  }
  return summary;
}

}  // namespace encdec
