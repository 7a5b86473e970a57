/*
 * Draws a labelled percentage bar in place on one terminal line and erases that line when the bar
 * is destroyed. A long label is cut to its last characters behind three dots.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace encdec::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kLabelWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, std::string label)
    : out_(out), label_(std::move(label)) {
  if (label_.size() <= kLabelWidth) return;
  // For a 50-byte label, start is 13, which keeps 37 bytes, so "..." plus those bytes makes 40.
  // The loop then moves start forward past UTF-8 continuation bytes.
  std::size_t start = label_.size() - kLabelWidth + 3;
  // Start on a whole UTF-8 character.
  while (start < label_.size() && (static_cast<unsigned char>(label_[start]) & 0xC0) == 0x80)
    ++start;
  label_ = "..." + label_.substr(start);
}

ProgressBar::~ProgressBar() {
  if (drawn_) out_ << kEraseLine << std::flush;
}

void ProgressBar::Show(std::int32_t percent) {
  percent = std::clamp(percent, 0, 100);
  // Two sources may report the same step: it is drawn once.
  if (drawn_ && percent == shown_) return;
  shown_ = percent;
  // At 50 percent, 50 * 30 / 100 fills 15 of the 30 cells; the percentage is then padded to three
  // columns.
  const int filled = percent * kBarWidth / 100;
  std::string percent_text = std::to_string(percent);
  percent_text.insert(0, 3 - percent_text.size(), ' ');
  out_ << kEraseLine << label_ << " [" << std::string(filled, '#')
       << std::string(kBarWidth - filled, '-') << "] " << percent_text << '%' << std::flush;
  drawn_ = true;
}

}  // namespace encdec::cli
