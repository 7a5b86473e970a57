#include "io/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "error/error.h"

namespace encdec {
namespace {

volatile std::sig_atomic_t received_signal = 0;

// Readable from the first stop signal on, for ever: a Doorbell waits on it.
// Made once, before the first handler is installed, and never closed, so
// that a handler never writes to a number that names something else.
// Lock-free, so that a handler may read it.
std::atomic<int> stop_event{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteStopSignal(int signal_number) {
  received_signal = signal_number;
  const int saved_errno = errno;
  const std::uint64_t one = 1;
  (void)::write(stop_event.load(), &one, sizeof one);
  errno = saved_errno;
}

int NewEvent() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot make an event");
  return fd;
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
  static const int event = NewEvent();
  stop_event = event;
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

Doorbell::Doorbell() : fd_(NewEvent()) {}

Doorbell::~Doorbell() {
  ::close(fd_);
}

void Doorbell::Ring() noexcept {
  const std::uint64_t one = 1;
  (void)::write(fd_, &one, sizeof one);
}

void Doorbell::Wait(std::optional<std::chrono::milliseconds> at_most) {
  const int stop_fd = stop_event.load();
  std::array<pollfd, 2> watched = {{{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
  // A stop signal ends one wait, the first after it: the stop event stays
  // readable for ever, and the next waits are for the bell alone.
  const bool watch_stop = stop_fd >= 0 && !stop_seen_;
  const int timeout = at_most ? static_cast<int>(at_most->count()) : -1;
  // A signal that interrupts the wait ends it too: the caller looks again.
  (void)::poll(watched.data(), watch_stop ? 2 : 1, timeout);
  if (watch_stop && (watched[1].revents & POLLIN) != 0) stop_seen_ = true;
  std::uint64_t rung = 0;
  (void)::read(fd_, &rung, sizeof rung);
}

void WakeThread(pthread_t thread) {
  static std::once_flag installed;
  std::call_once(installed, InstallWakeHandler);
  (void)::pthread_kill(thread, kWakeSignal);
}

}  // namespace encdec
