#include "io/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace encdec {
namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGHUP, SIGINT};

int write_end = -1;
std::array<struct sigaction, kStopSignals.size()> previous_actions{};

// Async-signal-safe: one write, errno kept for the code it interrupted. A full
// pipe drops the byte: signals already waiting say enough.
extern "C" void PassSignalToLoop(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = ::write(write_end, &byte, 1);
  errno = saved_errno;
}

}  // namespace

SignalPipe::SignalPipe() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot create the signal pipe");
  }
  write_end = pipe_[1];
  struct sigaction action {};
  action.sa_handler = PassSignalToLoop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], &action, &previous_actions[i]) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot handle stop signals");
    }
  }
}

SignalPipe::~SignalPipe() {
  // Putting back a handler that was in place a moment ago cannot fail.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    (void)::sigaction(kStopSignals[i], &previous_actions[i], nullptr);
  }
  write_end = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

int SignalPipe::Next() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = ::read(pipe_[0], &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace encdec
