#pragma once

// What a front end's process uses of the system beside the engine, so that
// it reaches everything through jobs/: its standard descriptors as streams,
// small secrets read from files and descriptors, the stop signals, the
// umask, and the error types it catches.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "error/error.h"
#include "secure/secret.h"

namespace encdec {

// ---- Standard streams ------------------------------------------------------

// Standard input and output as streams straight over descriptors 0 and 1,
// raw bytes both ways. A read or write the system refuses throws an Error
// with the system's reason (a failing stream is never taken for an empty or
// finished one); one that a stop signal interrupts throws Cancelled.
class ProcessStreams {
 public:
  ProcessStreams();
  ~ProcessStreams();
  ProcessStreams(const ProcessStreams&) = delete;
  ProcessStreams& operator=(const ProcessStreams&) = delete;

  std::istream& In() { return in_; }
  std::ostream& Out() { return out_; }

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  std::istream in_;
  std::ostream out_;
};

// The bytes left on standard input when it is a regular file (redirected
// from a file); nullopt for a pipe, a terminal, or a file whose size the
// system does not tell.
std::optional<std::uint64_t> StandardInputBytesLeft();

// ---- Small secrets -------------------------------------------------------

// More than any password; a longer first line is not one.
inline constexpr std::size_t kLongestSecretLine = 64 * 1024;

// The first line of what fd holds, without its line end (\n or \r\n), read
// up to that line end only, so that a pipe need not be read to its end.
// name: how messages call the source. A line longer than kLongestSecretLine
// is refused.
SecretBytes ReadFirstLine(int fd, const std::string& name);

// The first line of a file (also a pipe, a FIFO or /dev/fd/N), as above.
SecretBytes ReadFirstLineOfFile(const std::filesystem::path& file);

// ---- Stop signals --------------------------------------------------------

// While it lives, SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT do not end
// the program at once: they ask the work to stop, which then stops through
// Cancelled, closing what it opened; the program ends by that signal
// afterwards. The previous handlers come back when it is destroyed.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal that asked the work to stop, or 0.
int StopSignal() noexcept;

// Throws Cancelled once a stop signal has asked the work to stop.
void ThrowIfStopped();

// The exit status of a program that a signal ended: 128 + its number.
inline int InterruptedStatus(int signal_number) {
  return 128 + signal_number;
}

// ---- Files made ----------------------------------------------------------

// Reads the process's umask, which every result's mode follows; once, before
// any thread could create a file (reading it may mean setting it).
void ReadProcessUmask();

}  // namespace encdec
