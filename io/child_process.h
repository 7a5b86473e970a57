#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace encdec {

// A helper program talking over its standard input and output (its standard
// error is ours), with a bound on how long it may stay silent. Released
// while still running, it is killed.
class ChildProcess {
 public:
  // Starts program, found in the absolute folders of PATH (never the working
  // folder nor a relative folder), with args. Throws Error when it is not
  // there or cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds silence_limit);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Throws Error when the program no longer reads, or not within the limit.
  void Write(std::string_view bytes);
  // Some bytes the program wrote, or empty at the end of its output. Throws
  // Error when it says nothing within the limit.
  std::string Read();
  // How the program ended ("exited with status 1", "was killed by signal 9
  // (Killed)"), waiting a moment for it; empty while it still runs.
  std::string Ending();

 private:
  void Wait(short events, const char* what);
  bool Reap(std::chrono::milliseconds wait);

  std::string program_;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::chrono::milliseconds limit_;
  bool reaped_ = false;
  int status_ = 0;
};

// The program in the absolute folders of PATH; empty when none has it.
std::string FindOnPath(const std::string& program);

}  // namespace encdec
