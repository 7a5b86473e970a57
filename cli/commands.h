#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace encdec::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // an operation failed
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Everything the command reads from and writes to, so that main() hands over
// the process's own streams and tests can hand over their own.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool in_is_terminal = false;
  bool err_is_terminal = false;
  // Shows the prompt and reads one line typed at the terminal without echoing
  // it; nullopt when the input ends before a line does.
  std::function<std::optional<std::string>(const std::string& prompt)> read_secret;
  // The bytes standard input holds when it is a file of known size.
  std::optional<std::uint64_t> in_size;
};

// Runs one `encdec` command line and returns its exit status. When a stop
// signal ended the work, that is 128 + the signal's number and
// InterruptSignal() (interrupt.h) names the signal.
int Run(int argc, const char* const* argv, Console& console);

}  // namespace encdec::cli
