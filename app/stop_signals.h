#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace encdec::app {

// While it lives, SIGTERM (what a logout sends), SIGHUP and SIGINT do not end
// the program at once, which would abandon running work halfway: the signal
// handler only writes the signal's number into a pipe, and the event loop
// reads it and calls on_signal, where Qt may be used. The previous handlers
// come back when it is destroyed. One at a time.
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
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
};

}  // namespace encdec::app
