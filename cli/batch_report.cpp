/*
 * Reports the progress and results of encryption jobs on standard error. Observer hands the batch
 * engine callbacks that its workers invoke; the methods these callbacks reach lock mutex_ before
 * touching the counters, the bar or the terminal. A single job gets a ProgressBar once it starts
 * with more than 1 MiB of input. In a batch, each job's byte counts feed one summary line, redrawn
 * at most every 250 ms unless forced. Each message first erases a drawn line so the two do not
 * overlap, and End prints the failures and summary after the jobs.
 */
#include "cli/batch_report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "jobs/age_settings.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Work shorter than this is over before a progress bar would be any help.
constexpr std::uint64_t kProgressMinimum = std::uint64_t{1} << 20;
// Unforced redraws of the batch line closer together than this are skipped, so byte updates from
// many workers do not flood the terminal.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Prints one decimal place, so 1572864 bytes gives "1.5 MiB".
std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Rounds to whole seconds and adds hours only from one hour up: 3725.4 seconds gives "1:02:05",
// and 125 gives "2:05".
std::string Duration(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

// Empty for standard input, so its messages read "encdec: identified as …" with no name.
std::string Where(const Job& job) {
  return job.FromStandardInput() ? "" : ShownName(job.source) + ": ";
}

}  // namespace

// When quiet is set or standard error is not a terminal, show_progress_ is false and no bar or
// batch line is ever drawn.
BatchReport::BatchReport(Console& console, Direction direction, bool quiet, bool batch,
                         std::size_t files, std::uint64_t bytes)
    : console_(console),
      direction_(direction),
      show_progress_(!quiet && console.err_is_terminal),
      batch_(batch),
      files_(files),
      bytes_(bytes),
      start_(Clock::now()) {}

// Clears a batch line left on screen so that later output starts on a clean line.
BatchReport::~BatchReport() {
  const std::lock_guard lock(mutex_);
  EraseLine();
}

BatchObserver BatchReport::Observer() {
  BatchObserver observer;
  observer.job_observer = [this](const Job& job) { return ObserverFor(job); };
  observer.failed = [this](const Job& job, const std::string& reason) { Failed(job, reason); };
  observer.finished = [this](const Job& job) { Finished(job); };
  observer.settled = [this](const Job& job, const JobOutcome& outcome) { Settled(job, outcome); };
  return observer;
}

JobObserver BatchReport::ObserverFor(const Job& job) {
  JobObserver observer;
  // The job is captured by reference, so the returned observer must not outlive it.
  observer.identified = [this, &job](const Algorithm& algorithm) { Identified(job, algorithm); };
  observer.costly_passphrase = [this, &job](int work_factor, const std::string& key_file) {
    CostlyPassphrase(job, work_factor, key_file);
  };
  // Without progress display, only identification and passphrase notes are hooked.
  if (!show_progress_) return observer;
  if (batch_) {
    // input_done gives a running total for each job. The shared last keeps this job's previous
    // total so that only the increase is added: totals of 4096 and then 10240 add 4096 and then
    // 6144.
    auto last = std::make_shared<std::uint64_t>(0);
    observer.input_done = [this, last](std::uint64_t done) {
      AddDone(done - *last);
      *last = done;
    };
    return observer;
  }
  const std::string what =
      job.FromStandardInput() ? "standard input" : ShownName(job.source.filename());
  const std::string verb = Verb();
  // Shown from the cipher's own percentages where it gives them, and else
  // (age, which has none) from the input done of the size known at the start.
  auto size = std::make_shared<std::uint64_t>(0);
  observer.started = [this, what, verb, size](std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    *size = bytes;
    // Inputs of 1 MiB or less never get a bar; progress and input_done then find bar_ empty and do
    // nothing.
    if (bytes > kProgressMinimum) bar_.emplace(console_.err, verb + what);
  };
  observer.progress = [this](std::int32_t percent) {
    const std::lock_guard lock(mutex_);
    if (bar_) bar_->Show(percent);
  };
  observer.input_done = [this, size](std::uint64_t done) {
    const std::lock_guard lock(mutex_);
    // done is capped at size, so the percentage stays at or below 100; 3 MiB of 4 MiB shows 75.
    // The size check avoids dividing by zero when the size is unknown.
    if (bar_ && *size > 0)
      bar_->Show(static_cast<std::int32_t>(std::min(done, *size) * 100 / *size));
  };
  return observer;
}

void BatchReport::Identified(const Job& job, const Algorithm& algorithm) {
  const std::lock_guard lock(mutex_);
  EraseLine();
  console_.err << "encdec: " << Where(job) << "identified as " << algorithm.item << '\n'
               << std::flush;
}

void BatchReport::Settled(const Job& job, const JobOutcome& outcome) {
  // Only finished jobs with a reason to report are noted here; failures are reported through
  // Failed.
  if (outcome.status != JobOutcome::Status::kDone || outcome.reason.empty()) return;
  const std::lock_guard lock(mutex_);
  EraseLine();
  console_.err << "encdec: " << Where(job) << ShownMessage(outcome.reason) << '\n' << std::flush;
}

void BatchReport::CostlyPassphrase(const Job& job, int work_factor, const std::string& key_file) {
  // Shifting right by 20 converts bytes to MiB, rounding down.
  const std::uint64_t mib = AgeWorkFactorMemory(work_factor) >> 20;
  const std::uint64_t budget = AgeWorkFactorMemoryBudget() >> 20;
  // The passphrase of a protected identity file is the file's, not the job's.
  std::string note =
      (key_file.empty() ? std::string("its age passphrase")
                        : "the passphrase of the identity file \"" + key_file + "\"") +
      " uses scrypt work factor " + std::to_string(work_factor) + ", which needs " +
      std::to_string(mib) + " MiB of memory and takes a while";
  if (mib > budget) {
    note += "; it is worked on alone, as that is over the " + std::to_string(budget) +
            " MiB that passphrases worked on together share";
  }
  // Suggests a work factor one lower, which would refuse this file: for work factor 20 the note
  // names --max-work-factor 19.
  note += " (--max-work-factor " + std::to_string(work_factor - 1) + " refuses " +
          (key_file.empty() ? "such files" : "it") + ")";
  const std::lock_guard lock(mutex_);
  EraseLine();
  console_.err << "encdec: " << Where(job) << note << '\n' << std::flush;
}

void BatchReport::Failed(const Job& job, const std::string& reason) {
  const std::lock_guard lock(mutex_);
  // Dropping the bar and counting the failure as a done file lets the batch count reach the total.
  bar_.reset();
  ++files_done_;
  // A batch names its failures together in its summary, under its progress
  // line; a single job stopped by a signal needs no words.
  if (batch_ || reason == kStoppedReason) return;
  console_.err << "encdec: " << Where(job) << ShownMessage(reason) << '\n' << std::flush;
}

void BatchReport::Finished(const Job&) {
  const std::lock_guard lock(mutex_);
  bar_.reset();
  ++files_done_;
  // Forced, so each completed file updates the count at once despite the redraw limit.
  if (batch_ && show_progress_) DrawLine(true);
}

void BatchReport::AddDone(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  bytes_done_ += bytes;
  DrawLine(false);
}

void BatchReport::DrawLine(bool force) {
  const Clock::time_point now = Clock::now();
  if (!force && now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The rate is zero at the very start, which avoids dividing by zero seconds.
  const double rate = seconds > 0 ? static_cast<double>(bytes_done_) / seconds : 0;
  std::string line = Verb();
  line += std::to_string(files_done_) + "/" + std::to_string(files_) + " files, " +
          Mebibytes(bytes_done_) + " of " + Mebibytes(bytes_) + ", " +
          Mebibytes(static_cast<std::uint64_t>(rate)) + "/s";
  // Time left is shown only while bytes remain and some rate is known: 100 MiB left at 10 MiB/s
  // gives "0:10 left".
  if (rate > 0 && bytes_ > bytes_done_) {
    line += ", " + Duration(static_cast<double>(bytes_ - bytes_done_) / rate) + " left";
  }
  // No newline is written, so the next draw overwrites this line; line_drawn_ tells EraseLine that
  // there is something to clear.
  console_.err << kEraseLine << line << std::flush;
  line_drawn_ = true;
}

void BatchReport::EraseLine() {
  if (!line_drawn_) return;
  console_.err << kEraseLine << std::flush;
  line_drawn_ = false;
}

void BatchReport::End(const BatchSummary& summary, std::size_t skipped) {
  const std::lock_guard lock(mutex_);
  EraseLine();
  // A single job's failures were already printed by Failed, so only results that are unverified or
  // that kept their sources get a summary.
  if (!batch_) {
    // One file: its failure is said already; a result nothing showed right
    // is said here, as the exit status alone would not say why.
    if (summary.not_verified > 0 || !summary.sources_kept.empty()) {
      console_.err << "encdec: " << SummaryText(summary, skipped) << '\n' << std::flush;
    }
    return;
  }
  for (const JobFailure& failure : summary.failures) {
    // Batch failures are listed together here, each prefixed by its source unless the source is
    // empty.
    const std::string where = failure.source.empty() ? "" : ShownName(failure.source) + ": ";
    console_.err << "encdec: " << where << ShownMessage(failure.reason) << '\n';
  }
  console_.err << "encdec: " << SummaryText(summary, skipped) << '\n' << std::flush;
}

}  // namespace encdec::cli
