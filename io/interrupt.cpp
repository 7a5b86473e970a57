#include "io/interrupt.h"

#include <signal.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "cipher/error.h"

namespace encdec {
namespace {

// Ctrl-C, kill, logout (HUP) and Ctrl-\\ (QUIT) all stop the work the same way.
constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t received_signal = 0;

extern "C" void NoteStopSignal(int signal_number) {
  received_signal = signal_number;
}

std::array<struct sigaction, kStopSignals.size()> previous_actions{};

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read from an idle pipe or terminal returns, so that the
  // flag is seen without waiting for more input.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], &action, &previous_actions[i]) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot handle stop signals");
    }
  }
}

InterruptGuard::~InterruptGuard() {
  // Putting back a handler that was in place a moment ago cannot fail for a
  // valid signal; there is no one left to tell if it did.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    (void)::sigaction(kStopSignals[i], &previous_actions[i], nullptr);
  }
}

int InterruptSignal() noexcept {
  return received_signal;
}

void ThrowIfInterrupted() {
  if (received_signal != 0) throw Cancelled();
}

}  // namespace encdec
