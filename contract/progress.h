#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace encdec {

// Receives the percentage of a running byte operation. A handler may throw
// Cancelled to abandon the operation.
using ProgressHandler = std::function<void(std::int32_t percent)>;

// The progress rule: over positions 0 .. total-1, report floor(o / total * 100)
// whenever the position reaches the next threshold, at most once per whole
// percent, and end every successful operation with exactly one 100.
class ProgressTracker {
 public:
  // Keeps its own copy of the handler, so that a stream reports to the
  // handler it started with whatever happens to the object it came from.
  ProgressTracker(std::int64_t total, ProgressHandler handler)
      : total_(static_cast<double>(total)), handler_(std::move(handler)) {}

  // Called after the work at a position is done.
  void Step(std::int64_t position) {
    if (position >= next_) Advance(position);
  }

  // The first position at or after from whose Step would report; lets a loop
  // run uninterrupted up to it.
  std::int64_t NextReportAt(std::int64_t from) const { return next_ > from ? next_ : from; }

  // Called once the work is done.
  void Finish() {
    if (percent_ != 100) Report(100);
  }

 private:
  void Advance(std::int64_t position) {
    const double fraction = static_cast<double>(position) / total_;
    const auto percent = static_cast<std::int32_t>(std::floor(fraction * 100.0));
    // nearbyint rounds ties to even under the default rounding mode.
    next_ = static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(percent + 1) / 100.0 * total_ + 1.0));
    Report(percent);
  }

  void Report(std::int32_t percent) {
    percent_ = percent;
    if (handler_) handler_(percent);
  }

  double total_;
  ProgressHandler handler_;
  std::int32_t percent_ = 0;
  std::int64_t next_ = 0;
};

}  // namespace encdec
