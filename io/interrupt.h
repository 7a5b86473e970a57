#pragma once

namespace encdec {

// While it lives, SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT do not end the
// program at once: they set a flag that the work checks between pieces, so
// that it stops through Cancelled, closes what it opened and ends by that
// signal. The previous handlers come back when it is destroyed.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal that asked the work to stop, or 0.
int InterruptSignal() noexcept;

// Throws Cancelled once a signal has asked the work to stop.
void ThrowIfInterrupted();

// The exit status of a program that a signal ended: 128 + its number.
inline int InterruptedStatus(int signal_number) {
  return 128 + signal_number;
}

}  // namespace encdec
