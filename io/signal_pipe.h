#pragma once

#include <array>

namespace encdec {

// For an event loop (the window's): while it lives, SIGTERM (what a logout
// sends), SIGHUP and SIGINT do not end the program at once; their handler only
// writes the signal's number into a pipe, whose reading end the loop watches
// and drains with Next, where the program may do anything. The previous
// handlers come back when it is destroyed. One at a time.
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // The descriptor to watch for reading.
  int ReadableDescriptor() const { return pipe_[0]; }
  // The next signal received, or 0 when none is waiting.
  int Next();

 private:
  int pipe_[2] = {-1, -1};
};

}  // namespace encdec
