#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"

namespace encdec {

// How a run of several jobs went.
struct BatchSummary {
  std::size_t done = 0;
  std::size_t failed = 0;
  bool cancelled = false;  // a stop request ended the run early
};

// What a batch tells its caller, job by job.
struct BatchObserver {
  // The observer for one job, just before it runs.
  std::function<JobObserver(const Job& job)> job_observer;
  // A job that failed, and why; the others still run.
  std::function<void(const Job& job, const std::string& reason)> failed;
};

// Runs the jobs in turn, each with a new cipher object. A failing job is
// reported and the others still run; a Cancelled job ends the run.
BatchSummary RunBatch(const std::vector<Job>& jobs, const std::u16string& password,
                      const BatchObserver& observer, StandardStreams* streams = nullptr);

// The reason a job failed, for a person: the error's own message and, when
// the kind of error points to one, its likely cause in parentheses.
std::string DescribeFailure(const std::exception& e, Direction direction);

// What usually lies behind an error, for a person ("wrong password, wrong
// algorithm, or a damaged file"); empty when nothing in particular does.
std::string LikelyCause(const std::exception& e, Direction direction);

}  // namespace encdec
