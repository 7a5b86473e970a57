/*
 * Serves the bytes of start_ through the get area, then passes every later read straight on to
 * rest_. It buffers nothing of its own, so rest_'s position always matches the bytes already
 * handed out.
 */
#include "cli/replay_input.h"

#include <algorithm>

namespace encdec::cli {

ReplayInput::ReplayInput(std::string start, std::streambuf& rest)
    : start_(std::move(start)), rest_(rest) {
  setg(start_.data(), start_.data(), start_.data() + start_.size());
}

ReplayInput::int_type ReplayInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  return rest_.sgetc();
}

ReplayInput::int_type ReplayInput::uflow() {
  if (gptr() < egptr()) {
    const char c = *gptr();
    gbump(1);
    return traits_type::to_int_type(c);
  }
  return rest_.sbumpc();
}

std::streamsize ReplayInput::xsgetn(char* out, std::streamsize count) {
  const std::streamsize replayed = std::min<std::streamsize>(count, egptr() - gptr());
  std::copy_n(gptr(), replayed, out);
  gbump(static_cast<int>(replayed));
  // A read that spans both parts, say 10 bytes with 4 replayed bytes left, copies those 4 and asks
  // rest_ for the other 6.
  if (replayed == count) return count;
  return replayed + rest_.sgetn(out + replayed, count - replayed);
}

std::streamsize ReplayInput::showmanyc() {
  const std::streamsize rest = rest_.in_avail();
  if (gptr() == egptr()) return rest;
  // If rest_ reports -1 (nothing more to come), the replayed bytes still waiting are counted on
  // their own.
  return (egptr() - gptr()) + std::max<std::streamsize>(rest, 0);
}

}  // namespace encdec::cli
