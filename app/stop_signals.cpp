#include "app/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace encdec::app {

namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGHUP, SIGINT};

int write_end = -1;
std::array<struct sigaction, kStopSignals.size()> previous_actions{};

// Async-signal-safe: one write, errno kept for the code it interrupted.
extern "C" void PassSignalToLoop(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = ::write(write_end, &byte, 1);
  errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot create the pipe for stop signals");
  }
  write_end = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Drain);

  struct sigaction action {};
  action.sa_handler = PassSignalToLoop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &action, &previous_actions[i]);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &previous_actions[i], nullptr);
  }
  write_end = -1;
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void StopSignals::Drain() {
  unsigned char byte = 0;
  while (::read(pipe_[0], &byte, 1) == 1) {
    if (received_ != 0) continue;  // the first one is being handled
    received_ = byte;
    if (on_signal_) on_signal_(byte);
  }
}

}  // namespace encdec::app
