/*
 * Plans the window's batches through the shared planner and runs them on a worker thread.
 * PlanBatch, PlanFile and PlanConversions differ only in how they fill one JobRequest. BatchWork
 * takes the plan, builds JobSettings in Run, and wraps the observer callbacks to count progress,
 * write the report and record settled files. After RunBatch returns, it folds the planned refusals
 * into the summary. Progress and the settled list are updated under one mutex because jobs run in
 * parallel.
 */
#include "app/batch_work.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "error/error.h"
#include "jobs/age_settings.h"
#include "jobs/formats.h"
#include "text/codepage.h"
#include "text/password.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace fs = std::filesystem;

namespace {

// What the window asks of the planner for files it was given: folders are
// walked, links skipped, and a destination that must be kept is refused
// before the user is asked anything.
JobRequest WindowRequest(Direction direction, const Algorithm* algorithm,
                         const std::vector<fs::path>& roots) {
  JobRequest request;
  request.direction = direction;
  request.algorithm = algorithm;
  request.files = roots;
  // Folders are walked at any depth; PlanFile turns this off for its single source.
  request.recursive = true;
  // Destinations refused while planning never become jobs; Run later counts them as failures.
  request.refuse_kept_destinations = true;
  return request;
}

// No files: the planner would read standard input instead.
BatchPlan NothingToDo(Direction direction) {
  // Only the direction is set; the jobs, bytes and refusals keep their defaults, so the run does
  // nothing.
  BatchPlan plan;
  plan.direction = direction;
  return plan;
}

}  // namespace

BatchPlan PlanBatch(Direction direction, const Algorithm& algorithm,
                    const std::vector<fs::path>& roots) {
  if (roots.empty()) return NothingToDo(direction);
  return PlanJobs(WindowRequest(direction, &algorithm, roots));
}

BatchPlan PlanFile(Direction direction, const Algorithm& algorithm, const fs::path& source) {
  JobRequest request = WindowRequest(direction, &algorithm, {source});
  // A single source is not walked, even when it is a folder.
  request.recursive = false;
  return PlanJobs(request);
}

BatchPlan PlanConversions(const Algorithm* chosen, const std::vector<fs::path>& roots) {
  // A conversion is planned as a decryption of the old files.
  if (roots.empty()) return NothingToDo(Direction::kDecrypt);
  JobRequest request = WindowRequest(Direction::kDecrypt, chosen, roots);
  request.convert = true;
  request.names_first = true;
  request.refuse_kept_destinations = false;
  return PlanJobs(request);
}

BatchWork::BatchWork(BatchPlan plan, const Algorithm& algorithm, PasswordForms password,
                     unsigned parallel, const AgeSettings* age)
    : plan_(std::move(plan)), password_(std::move(password)), parallel_(parallel) {
  // Given age settings win over the password. Otherwise an age algorithm takes the password as its
  // passphrase, and any other algorithm leaves age_ empty.
  if (age != nullptr) {
    age_ = *age;
  } else if (IsAge(algorithm)) {
    AddAgePassphrase(age_, password_.Utf8());
  }
}

BatchWork::BatchWork(BatchPlan plan, ConversionSettings conversion, AgeSettings age,
                     unsigned parallel)
    : plan_(std::move(plan)), age_(std::move(age)), parallel_(parallel) {
  // Checked before anything is stored, because Run points settings.password at the first of these
  // passwords.
  if (conversion.passwords.empty()) throw OwnError("a conversion needs a password");
  conversion_ = std::move(conversion);
}

void BatchWork::Run(const std::function<void(int)>& percent) {
  JobSettings settings;
  // A conversion uses its first password as the main one, and AddConversion passes on any others.
  // Both choices point into members of this object, so they stay valid through the run.
  settings.password = conversion_ ? &conversion_->passwords.front() : &password_;
  settings.age = &age_;
  // A decryption's results are judged as the command line's are: a wrong
  // password's RC4 or Crypto API output is not written, a file that is not
  // encrypted is skipped and counted by kind.
  std::unique_ptr<PasswordProbes> probes;
  // These locals must outlive RunBatch, because the settings hold raw pointers into them.
  std::shared_ptr<const Identifier> first_probe;
  if (conversion_) {
    AddConversion(settings, probes, first_probe);
  } else if (plan_.judges_results) {
    first_probe = MakeFormatIdentifier(password_);
    settings.identifier = first_probe.get();
    settings.judge_results = true;
  }
  BatchObserver observer;
  // Each job gets its own observer, so each job keeps its own byte counter.
  observer.job_observer = [this, &percent](const Job&) { return ObserverFor(percent); };
  // A finished or failed job adds one unit, matching the one unit per job in AddDone's total.
  observer.finished = [this, &percent](const Job&) { AddDone(1, percent); };
  observer.failed = [this, &percent](const Job&, const std::string&) { AddDone(1, percent); };
  // AddReport runs first so that its settled callback is captured below and chained, not replaced.
  AddReport(observer);
  const auto reported = observer.settled;
  observer.settled = [this, reported](const Job& job, const JobOutcome& outcome) {
    if (reported) reported(job, outcome);
    const std::lock_guard lock(mutex_);
    // Jobs settle from several threads at once, hence the lock.
    settled_.push_back({job.source, outcome.status == JobOutcome::Status::kSkipped,
                        outcome.skip_kind, outcome.verified});
  };
  summary_ = RunBatch(plan_.jobs, settings, observer, parallel_);
  // The window says a run was cancelled in its own words: the jobs the stop
  // ended are not failures to list.
  const auto stopped = std::erase_if(summary_.failures, [](const JobFailure& failure) {
    return failure.reason == kStoppedReason;
  });
  summary_.failed -= stopped;
  summary_.failed += plan_.refused.size();
  summary_.failures.insert(summary_.failures.begin(), plan_.refused.begin(), plan_.refused.end());
}

void BatchWork::AddConversion(JobSettings& settings, std::unique_ptr<PasswordProbes>& probes,
                              std::shared_ptr<const Identifier>& first_probe) const {
  // The probes are made as files need them: a long password list costs
  // little more than its own lines.
  std::vector<const PasswordForms*> each;
  for (const PasswordForms& password : conversion_->passwords) each.push_back(&password);
  probes = std::make_unique<PasswordProbes>(std::move(each));
  // The first password's identifier is always used; the full list and the probes are passed only
  // when there is more than one password to try.
  first_probe = probes->At(0);
  settings.identifier = first_probe.get();
  if (conversion_->passwords.size() > 1) {
    for (const PasswordForms& password : conversion_->passwords) {
      settings.passwords.push_back(&password);
    }
    settings.probes = probes.get();
  }
  settings.judge_results = true;
  settings.resume = true;
  settings.dry_run = conversion_->dry_run;
  settings.accept_unverified = conversion_->accept_unverified;
  settings.verify = conversion_->verify;
  settings.group_syncs = !conversion_->verify;
}

void BatchWork::AddReport(BatchObserver& observer) const {
  // Without a conversion report, the observer is left unchanged.
  if (!conversion_ || !conversion_->report) return;
  std::shared_ptr<JsonReport> report = conversion_->report;
  // Refusals never become jobs, so they are written to the report here, before any job runs.
  for (const JobFailure& refused : plan_.refused) report->Failed(refused.source, refused.reason);
  const auto counted = observer.failed;
  // The failure callback is wrapped so that a failure is both reported and counted; counted must
  // already be set, as Run does before calling this.
  observer.failed = [report, counted](const Job& job, const std::string& reason) {
    report->Failed(job.source, reason);
    counted(job, reason);
  };
  const bool dry = conversion_->dry_run;
  // This replaces any earlier settled callback; Run then chains its own after it.
  observer.settled = [report, dry](const Job& job, const JobOutcome& outcome) {
    report->Settled(job, outcome, dry);
  };
}

JobObserver BatchWork::ObserverFor(const std::function<void(int)>& percent) {
  JobObserver observer;
  // The job calls this between pieces, and throwing Cancelled ends it.
  observer.check_cancel = [this] {
    if (cancel_) throw Cancelled();
  };
  auto last = std::make_shared<std::uint64_t>(0);
  // input_done gives the job's running total, so only the growth is added: totals of 4096 then
  // 10000 add 4096 and then 5904.
  observer.input_done = [this, last, &percent](std::uint64_t done) {
    AddDone(done - *last, percent);
    *last = done;
  };
  return observer;
}

void BatchWork::AddDone(std::uint64_t units, const std::function<void(int)>& percent) {
  const std::lock_guard lock(mutex_);
  units_done_ += units;
  // Example: 1000 bytes in 2 jobs make a total of 1002, and 501 units done give 50. The max guards
  // against dividing by zero on an empty plan, and the min caps the result at 100.
  const std::uint64_t total = plan_.bytes + plan_.jobs.size();
  const int now =
      static_cast<int>(std::min(units_done_, total) * 100 / std::max<std::uint64_t>(total, 1));
  // A percent is sent only when it grows, and the call happens inside the lock, so callbacks come
  // one at a time.
  if (now <= percent_sent_) return;
  percent_sent_ = now;
  percent(now);
}

std::u16string SummaryLine(const BatchSummary& summary, std::size_t skipped) {
  return Utf8ToUtf16(SummaryText(summary, skipped));
}

}  // namespace encdec::app
