#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>

namespace encdec {

// The signals that ask the work to stop: Ctrl-C, kill, logout (HUP) and
// Ctrl-\\ (QUIT) all stop it the same way.
inline constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

// Throws Cancelled once a signal has asked the work to stop, or, on a thread
// inside a ThreadStopScope, once its stop flag is set.
void ThrowIfInterrupted();

// While it lives, ThrowIfInterrupted on the calling thread also throws once
// *stop is set. A thread that helps with a piece of work uses it so that a
// read or write it is blocked in, interrupted by WakeThread, ends in Cancelled
// instead of being restarted.
class ThreadStopScope {
 public:
  explicit ThreadStopScope(const std::atomic<bool>& stop) noexcept;
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Interrupts a system call the thread may be blocked in (it fails with
// EINTR); does nothing else to it. Safe on a thread that has ended but has
// not been joined.
void WakeThread(pthread_t thread);

// The exit status of a program that a signal ended: 128 + its number.
inline int InterruptedStatus(int signal_number) {
  return 128 + signal_number;
}

}  // namespace encdec
