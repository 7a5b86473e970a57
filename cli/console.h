#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "jobs/request.h"
#include "secure/secret.h"

namespace encdec::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // an operation failed
inline constexpr int kExitUsage = 2;    // the command line was wrong
// Nothing failed, but some result stands that nothing showed right.
inline constexpr int kExitNotVerified = 3;

// A line typed at the terminal without echo.
struct TypedSecret {
  bool terminal = false;  // false: there is no terminal to ask on
  SecretBytes line;       // UTF-8, without its line end
};

// Everything the command reads from and writes to, so that main() hands over
// the process's own streams and terminal.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  // Standard input or output was closed when the program started (it now
  // reads from and writes to /dev/null, so that no file takes its number).
  bool in_closed = false;
  bool out_closed = false;
  // Shows the prompt on the terminal and reads one line without echo.
  std::function<TypedSecret(const char* prompt)> read_secret;
  // The bytes standard input holds when it is a file of known size.
  std::optional<std::uint64_t> in_size;
};

// A command line that cannot be carried out as written (exit status 2); the
// planner refuses requests with it too.
using UsageError = encdec::UsageError;

// A failure of the command's own, not of a cipher or the system (exit status 1).
using Failure = encdec::RequestFailure;

// Reports a failure on standard error as "encdec: MESSAGE".
void ReportError(Console& console, const std::string& message);

}  // namespace encdec::cli
