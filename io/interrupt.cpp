#include "io/interrupt.h"

#include <signal.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <utility>

#include "error/error.h"

namespace encdec {
namespace {

volatile std::sig_atomic_t received_signal = 0;

extern "C" void NoteStopSignal(int signal_number) {
  received_signal = signal_number;
}

std::array<struct sigaction, kStopSignals.size()> previous_actions{};

// The signal WakeThread sends. Its handler does nothing: the signal is there
// only to make a blocked read or write return. Ignored by default, so a stray
// one does no harm either.
constexpr int kWakeSignal = SIGURG;

extern "C" void IgnoreWakeSignal(int) {}

void InstallWakeHandler() {
  struct sigaction action {};
  action.sa_handler = IgnoreWakeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the interrupted call must return
  if (::sigaction(kWakeSignal, &action, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot handle wake signals");
  }
}

thread_local const std::atomic<bool>* thread_stop = nullptr;

}  // namespace

void CatchStopSignals() {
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

void ReleaseStopSignals() noexcept {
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
  if (thread_stop != nullptr && thread_stop->load()) throw Cancelled();
}

ThreadStopScope::ThreadStopScope(const std::atomic<bool>& stop) noexcept
    : previous_(std::exchange(thread_stop, &stop)) {}

ThreadStopScope::~ThreadStopScope() {
  thread_stop = previous_;
}

void WakeThread(pthread_t thread) {
  static std::once_flag installed;
  std::call_once(installed, InstallWakeHandler);
  (void)::pthread_kill(thread, kWakeSignal);
}

}  // namespace encdec
