/*
 * Watches the readable end of the stop requests with a socket notifier, so that signals are
 * handled on the event loop in Drain, where the first of them calls on_signal.
 */
#include "app/stop_signals.h"

#include <QSocketNotifier>

namespace encdec::app {

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  notifier_ = new QSocketNotifier(requests_.ReadableDescriptor(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Drain);
}

StopSignals::~StopSignals() {
  delete notifier_;
}

void StopSignals::Drain() {
  while (const int signal_number = requests_.Next()) {
    // Later signals are still read so the descriptor empties, but are not recorded or passed on.
    if (received_ != 0) continue;  // the first one is being handled
    received_ = signal_number;
    if (on_signal_) on_signal_(signal_number);
  }
}

}  // namespace encdec::app
