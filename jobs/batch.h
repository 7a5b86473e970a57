#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"

namespace encdec {

// The reason given for the jobs a stop request ended while they ran.
inline constexpr std::string_view kStoppedReason = "stopped";

// A job that failed, and why.
struct JobFailure {
  std::filesystem::path source;
  std::string reason;
};

// How a run of several jobs went.
struct BatchSummary {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;                           // by the jobs themselves
  std::map<std::string, std::size_t> skipped_kinds;  // "not encrypted": 3, ...
  bool cancelled = false;                            // a stop request ended the run early
  // Results that stand but that nothing showed right (accepted unverified,
  // or an earlier run's result that could not be checked).
  std::size_t not_verified = 0;
  // Sources that --remove-source kept, by why: "not verified": 2, ...
  std::map<std::string, std::size_t> sources_kept;
  // The jobs a stop request ended the run before (their positions): never
  // looked at.
  std::vector<std::size_t> not_looked_at;
  std::vector<JobFailure> failures;  // in the order they happened
};

// What a batch tells its caller, job by job. The members are called from the
// batch's worker threads, several at a time when it runs jobs in parallel.
struct BatchObserver {
  // The observer for one job, just before it runs.
  std::function<JobObserver(const Job& job)> job_observer;
  // A job that failed, and why; the others still run.
  std::function<void(const Job& job, const std::string& reason)> failed;
  // A job that is done.
  std::function<void(const Job& job)> finished;
  // A job that is done or skipped, and how it went.
  std::function<void(const Job& job, const JobOutcome& outcome)> settled;
};

// Runs the jobs, each with a new cipher object, up to parallel of them at a
// time (each still streamed in bounded memory). A failing job is reported and
// the others still run; a Cancelled job stops the run: the jobs running stop
// at their next piece, and no new one starts.
BatchSummary RunBatch(const std::vector<Job>& jobs, const JobSettings& settings,
                      const BatchObserver& observer, unsigned parallel = 1);

// The jobs a batch runs at once unless told: one per core.
unsigned DefaultParallelism();

// "N done, N failed, N skipped", the last line of a batch; skipped counts the
// files a walk did not take, with those the jobs skipped, whose kinds follow
// ("N skipped (2 not encrypted, 1 already converted)"); then the results
// nothing showed right ("; 2 not verified") and the sources kept though their
// removal was asked ("; 2 sources kept (2 not verified)"). A stopped run
// starts with "stopped: " and ends with the files it never looked at
// ("; 7 not looked at").
std::string SummaryText(const BatchSummary& summary, std::size_t skipped);

// The reason a job failed, for a person: the error's own message and, when
// the kind of error points to one, its likely cause in parentheses.
std::string DescribeFailure(const std::exception& e, Direction direction);

// What usually lies behind an error, for a person ("wrong password, wrong
// algorithm, or a damaged file"); empty when nothing in particular does.
std::string LikelyCause(const std::exception& e, Direction direction);

}  // namespace encdec
