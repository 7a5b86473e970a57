#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace encdec {

// How long a helper program may take: silent at one stretch, and waited for
// in all.
struct ChildLimits {
  std::chrono::milliseconds silence;
  std::chrono::milliseconds total;
};

// A helper program talking over its standard input and output (its standard
// error is ours), with bounds on how long it may take. It runs in a process
// group of its own, with no descriptor of ours beyond the standard three and
// without the environment variables named hidden. Released, it and whatever
// it started in its group are ended. A stop signal (or the thread's stop
// flag) ends any wait for it with Cancelled within a tenth of a second.
class ChildProcess {
 public:
  // Starts program, found in the absolute folders of PATH (never the working
  // folder nor a relative folder), with args. Throws Error when it is not
  // there or cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, ChildLimits limits,
               const std::vector<std::string>& hidden = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Throws Error when the program no longer reads, or not within the limits.
  void Write(std::string_view bytes);
  // Some bytes the program wrote, or empty at the end of its output (or once
  // it has ended, even if something it started holds its output open).
  // Throws Error when it says nothing within the limits.
  std::string Read();
  // How the program ended ("exited with status 1", "was killed by signal 9
  // (Killed)"), waiting a moment for it; empty while it still runs.
  std::string Ending();

 private:
  // Waits for events on the socket; false when the program ended first.
  bool Wait(short events, const char* what);
  bool Ended(std::chrono::milliseconds wait);

  std::string program_;
  pid_t pid_ = -1;
  int socket_ = -1;
  ChildLimits limits_;
  std::chrono::steady_clock::duration waited_{};
  bool ended_ = false;
  siginfo_t ending_{};
};

// The program in the absolute folders of PATH; empty when none has it.
std::string FindOnPath(const std::string& program);

}  // namespace encdec
