#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/progress_bar.h"
#include "jobs/batch.h"

namespace encdec::cli {

// What the command shows while its jobs run, on standard error. One job gets
// a bar of its own when it is long enough; a batch gets one line for the
// whole of it (files and bytes done, rate, time left), its failures and, at
// the end, a summary. Every member may be called from the batch's workers.
class BatchReport {
 public:
  // batch: show the whole-batch line and the summary, rather than one bar.
  BatchReport(Console& console, Direction direction, bool quiet, bool batch, std::size_t files,
              std::uint64_t bytes);
  ~BatchReport();

  BatchObserver Observer();
  // The summary of a batch: its failures and the counts.
  void End(const BatchSummary& summary, std::size_t skipped);

 private:
  JobObserver ObserverFor(const Job& job);
  void Failed(const Job& job, const std::string& reason);
  void Finished(const Job& job);
  void Identified(const Job& job, const Algorithm& algorithm);
  // What an age file's costly passphrase will take, said before it is spent.
  void CostlyPassphrase(const Job& job, int work_factor, const std::string& key_file);
  void AddDone(std::uint64_t bytes);
  void DrawLine(bool force);
  void EraseLine();
  // "Encrypting " or "Decrypting ", as the progress lines start.
  const char* Verb() const {
    return direction_ == Direction::kEncrypt ? "Encrypting " : "Decrypting ";
  }

  Console& console_;
  Direction direction_;
  bool show_progress_;
  bool batch_;
  std::size_t files_;
  std::uint64_t bytes_;

  std::mutex mutex_;
  std::size_t files_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool line_drawn_ = false;
  std::optional<ProgressBar> bar_;  // one job's own bar
};

}  // namespace encdec::cli
