#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace encdec::cli {

// Returns to the start of the terminal's line and erases it.
inline constexpr const char* kEraseLine = "\r\x1b[K";

// A one-line bar redrawn in place on a terminal; erased again when destroyed,
// so that whatever follows starts on a clean line.
class ProgressBar {
 public:
  ProgressBar(std::ostream& out, std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Show(std::int32_t percent);

 private:
  std::ostream& out_;
  std::string label_;
  bool drawn_ = false;
  std::int32_t shown_ = -1;  // the percentage drawn last
};

}  // namespace encdec::cli
