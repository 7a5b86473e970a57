#pragma once

#include <QObject>
#include <functional>

#include "jobs/stop_requests.h"

class QSocketNotifier;

namespace encdec::app {

// While it lives, SIGTERM (what a logout sends), SIGHUP and SIGINT do not end
// the program at once, which would abandon running work halfway: they reach
// the event loop as stop requests (jobs/stop_requests.h), which call
// on_signal, where Qt may be used. One at a time.
class StopSignals : public QObject {
  Q_OBJECT

 public:
  explicit StopSignals(std::function<void(int signal_number)> on_signal);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal received, or 0.
  int Received() const { return received_; }

 private:
  void Drain();

  std::function<void(int)> on_signal_;
  StopRequests requests_;
  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
};

}  // namespace encdec::app
