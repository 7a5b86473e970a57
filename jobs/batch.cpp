#include "jobs/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "error/error.h"
#include "io/interrupt.h"
#include "io/sync_group.h"
#include "jobs/transform.h"

namespace encdec {

std::string LikelyCause(const std::exception& e, Direction direction) {
  if (direction != Direction::kDecrypt || KindOf(e) != ErrorKind::kWrongKeyOrDamaged) return "";
  // A length that does not fit: a file cut short or added to, or a length
  // field that a wrong key turned into nonsense.
  const auto* error = dynamic_cast<const Error*>(&e);
  if (error != nullptr && error->Number() == error_number::kSubscriptOutOfRange) {
    return "its length does not fit the container: it was cut short or damaged, or the password "
           "or algorithm is wrong";
  }
  // A container that does not decrypt to a sound header or length is what a
  // wrong key, another algorithm's output or damage all look like.
  return "wrong password, wrong algorithm, or a damaged file";
}

std::string DescribeFailure(const std::exception& e, Direction direction) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    return "not enough memory (free some, or raise the limit that ulimit -v sets)";
  }
  // What the system says when it cannot give a thread its stack.
  const auto* system = dynamic_cast<const std::system_error*>(&e);
  if (system != nullptr && system->code() == std::errc::resource_unavailable_try_again) {
    return std::string(e.what()) +
           " (not enough memory or processes for a thread: free some memory, or raise the "
           "limits that ulimit -v and ulimit -u set)";
  }
  // A file named on the command line that is not there.
  const auto* error = dynamic_cast<const Error*>(&e);
  if (error != nullptr && error->Message().ends_with("(Source file does not exist).")) {
    return error->Message() + " (there is no file of that name: check its name and folder)";
  }
  const std::string cause = LikelyCause(e, direction);
  return cause.empty() ? std::string(e.what()) : std::string(e.what()) + " (" + cause + ")";
}

namespace {

std::uint64_t SourceBytes(const Job& job) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(job.source, error);
  return error ? 0 : size;
}

// The shared state of a run: the next job to take, and what happened.
class BatchRun {
 public:
  BatchRun(const std::vector<Job>& jobs, const JobSettings& settings, const BatchObserver& observer)
      : jobs_(jobs), settings_(settings), observer_(observer), recorded_(jobs.size(), false) {}

  // Takes jobs until none is left or the run is stopped.
  void Work() {
    SyncGroup group;
    std::optional<GroupedCommits> grouped;
    if (settings_.group_syncs && !settings_.verify) grouped.emplace(group);
    Slice slice;
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= jobs_.size() || stopped_) break;
      RunOne(jobs_[index], grouped ? &group : nullptr, slice);
      if (slice.jobs.size() >= kSliceJobs || slice.bytes >= kSliceBytes) Flush(group, slice);
    }
    // Results finished before a stop are kept, as they are whole.
    Flush(group, slice);
  }

  // Work on a thread of its own, whose blocking calls (an open that waits for
  // a FIFO's reader, a read of an idle pipe) end in Cancelled once the run is
  // stopped and the thread is woken.
  void WorkStoppable() {
    {
      const ThreadStopScope scope(stopped_);
      Work();
    }
    {
      const std::lock_guard lock(mutex_);
      ++finished_workers_;
    }
    bell_.Ring();
  }

  // Waits for the workers, stopping the run as soon as a stop signal arrives
  // (it may have gone to any thread, or to this one) or a job was cancelled,
  // and then waking every worker that may be blocked, again and again until
  // each has ended: a wake that comes just before a worker blocks is lost.
  void Supervise(std::vector<std::jthread>& workers) {
    for (;;) {
      if (InterruptSignal() != 0) stopped_ = true;
      {
        const std::lock_guard lock(mutex_);
        if (finished_workers_ == workers.size()) return;
      }
      if (stopped_) {
        for (std::jthread& worker : workers) WakeThread(worker.native_handle());
      }
      // Before a stop only a worker's end or a stop signal changes anything,
      // and each rings the bell.
      bell_.Wait(stopped_ ? std::optional(kWakeAgainEvery) : std::nullopt);
    }
  }

  BatchSummary Summary() {
    const std::lock_guard lock(mutex_);
    summary_.cancelled = stopped_;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (!recorded_[i]) summary_.not_looked_at.push_back(i);
    }
    return summary_;
  }

 private:
  // The jobs whose results wait in the sync group, with their outcomes.
  struct Slice {
    std::vector<std::pair<const Job*, JobOutcome>> jobs;
    std::uint64_t bytes = 0;
  };
  static constexpr std::size_t kSliceJobs = 512;
  static constexpr std::uint64_t kSliceBytes = std::uint64_t{64} << 20;

  void Flush(SyncGroup& group, Slice& slice) {
    if (slice.jobs.empty()) return;
    std::vector<std::string> failed(slice.jobs.size());
    for (auto& [index, reason] : group.Flush()) failed.at(index) = std::move(reason);
    for (std::size_t i = 0; i < slice.jobs.size(); ++i) {
      const auto& [job, outcome] = slice.jobs[i];
      if (failed[i].empty()) {
        Record(*job, nullptr, &outcome);
      } else {
        Record(*job, &failed[i]);
      }
    }
    slice = {};
  }

  void RunOne(const Job& job, SyncGroup* group, Slice& slice) {
    bool started = false;
    try {
      const JobObserver job_observer =
          observer_.job_observer ? observer_.job_observer(job) : JobObserver{};
      const CancelCheck check = [this, &job_observer] {
        if (stopped_) throw Cancelled();
        if (job_observer.check_cancel) job_observer.check_cancel();
      };
      JobObserver checked = job_observer;
      checked.check_cancel = check;
      check();
      started = true;
      const std::size_t waiting = group ? group->Size() : 0;
      const JobOutcome outcome = RunJob(job, settings_, checked);
      if (group != nullptr && group->Size() > waiting) {
        // Done once its slice is on disk and in place.
        slice.jobs.emplace_back(&job, outcome);
        slice.bytes += job.FromStandardInput() ? 0 : SourceBytes(job);
        return;
      }
      // Finished: its result stands, even when a stop came meanwhile.
      Record(job, nullptr, &outcome);
    } catch (const Cancelled&) {
      stopped_ = true;
      // What was running is reported as failed: its result was not kept.
      if (started) {
        static const std::string kStopped(kStoppedReason);
        Record(job, &kStopped);
      }
    } catch (const std::exception& e) {
      const std::string reason = DescribeFailure(e, job.direction);
      Record(job, &reason);
    }
  }

  void Record(const Job& job, const std::string* failure, const JobOutcome* outcome = nullptr) {
    const bool skipped = outcome != nullptr && outcome->status == JobOutcome::Status::kSkipped;
    {
      const std::lock_guard lock(mutex_);
      recorded_[static_cast<std::size_t>(&job - jobs_.data())] = true;
      if (outcome != nullptr && failure == nullptr) {
        if (outcome->HasResult() && !outcome->verified) ++summary_.not_verified;
        if (!outcome->source_kept.empty()) ++summary_.sources_kept[outcome->source_kept];
      }
      if (skipped) {
        ++summary_.skipped;
        ++summary_.skipped_kinds[outcome->skip_kind];
      } else if (failure == nullptr) {
        ++summary_.done;
      } else {
        ++summary_.failed;
        summary_.failures.push_back({job.source, *failure});
      }
    }
    if (failure != nullptr && observer_.failed) observer_.failed(job, *failure);
    if (failure == nullptr && observer_.finished) observer_.finished(job);
    if (outcome != nullptr && observer_.settled) observer_.settled(job, *outcome);
  }

  const std::vector<Job>& jobs_;
  const JobSettings& settings_;
  const BatchObserver& observer_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  BatchSummary summary_;
  std::vector<bool> recorded_;  // by job: settled (done, skipped or failed)
  Doorbell bell_;
  std::size_t finished_workers_ = 0;
  static constexpr std::chrono::milliseconds kWakeAgainEvery{20};
};

}  // namespace

BatchSummary RunBatch(const std::vector<Job>& jobs, const JobSettings& settings,
                      const BatchObserver& observer, unsigned parallel) {
  BatchRun run(jobs, settings, observer);
  const std::size_t threads = std::min<std::size_t>(std::max(parallel, 1u), jobs.size());
  if (threads <= 1) {
    run.Work();
  } else {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers.emplace_back([&run] { run.WorkStoppable(); });
      } catch (const std::system_error&) {
        break;  // the system has no more threads to give: work with those made
      }
    }
    if (workers.empty()) {
      run.Work();
    } else {
      run.Supervise(workers);
    }
  }
  return run.Summary();
}

unsigned DefaultParallelism() {
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string SummaryText(const BatchSummary& summary, std::size_t skipped) {
  std::string text = std::string(summary.cancelled ? "stopped: " : "") +
                     std::to_string(summary.done) + " done, " + std::to_string(summary.failed) +
                     " failed, " + std::to_string(skipped + summary.skipped) + " skipped";
  if (!summary.skipped_kinds.empty()) {
    std::string kinds;
    for (const auto& [kind, count] : summary.skipped_kinds) {
      kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    // Those passed over that are not among the kinds.
    std::size_t counted = 0;
    for (const auto& [kind, count] : summary.skipped_kinds) counted += count;
    const std::size_t unnamed =
        skipped + summary.skipped - std::min(counted, skipped + summary.skipped);
    if (unnamed > 0) kinds += ", " + std::to_string(unnamed) + " not taken by name";
    text += " (" + kinds + ")";
  }
  if (summary.not_verified > 0)
    text += "; " + std::to_string(summary.not_verified) + " not verified";
  if (!summary.sources_kept.empty()) {
    std::size_t kept = 0;
    std::string why;
    for (const auto& [reason, count] : summary.sources_kept) {
      kept += count;
      why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
    }
    text +=
        "; " + std::to_string(kept) + (kept == 1 ? " source" : " sources") + " kept (" + why + ")";
  }
  if (summary.cancelled)
    text += "; " + std::to_string(summary.not_looked_at.size()) + " not looked at";
  return text;
}

}  // namespace encdec
