#pragma once

#include <memory>

namespace encdec {

class SignalPipe;

// For an event loop (the window's): while it lives, SIGTERM (what a logout
// sends), SIGHUP and SIGINT do not end the program at once but wait, as
// requests to stop, to be taken with Next once the descriptor is readable;
// the program may then do anything. The previous handlers come back when it
// is destroyed. One at a time.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // The descriptor to watch for reading.
  int ReadableDescriptor() const;
  // The number of the next signal received, or 0 when none is waiting.
  int Next();

 private:
  std::unique_ptr<SignalPipe> pipe_;
};

}  // namespace encdec
