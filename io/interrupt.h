#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>

namespace encdec {

// The signals that ask the work to stop: Ctrl-C, kill, logout (HUP) and
// Ctrl-\\ (QUIT) all stop it the same way.
inline constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// From CatchStopSignals on, SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT do
// not end the program at once: they set a flag that the work checks between
// pieces, so that it stops through Cancelled, closes what it opened and ends
// by that signal. ReleaseStopSignals puts the previous handlers back. The
// front ends reach these through jobs/process.h.
void CatchStopSignals();
void ReleaseStopSignals() noexcept;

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

}  // namespace encdec
