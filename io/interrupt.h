#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>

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

// What a thread that oversees others waits on. Ring, from any thread, ends
// the wait at once; so does a stop signal once CatchStopSignals has run,
// whichever thread the signal reaches, and also one that came before the
// wait. No fixed period stands between a stop and the one who waits for it.
class Doorbell {
 public:
  Doorbell();
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  void Ring() noexcept;
  // Waits until the bell has rung since the last wait, a stop signal has
  // arrived (ending the first wait after it only), or at_most has passed
  // (never, without it).
  void Wait(std::optional<std::chrono::milliseconds> at_most);

 private:
  int fd_;
  bool stop_seen_ = false;
};

// Interrupts a system call the thread may be blocked in (it fails with
// EINTR); does nothing else to it. Safe on a thread that has ended but has
// not been joined.
void WakeThread(pthread_t thread);

}  // namespace encdec
