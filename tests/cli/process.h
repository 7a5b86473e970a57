#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace encdec::testing {

// How one standard stream of the program is connected.
enum class Stream { kPipe, kTerminal, kDevNull, kDevFull, kFile };

struct Streams {
  Stream in = Stream::kPipe;
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  // For standard input from a file (kFile): the file, and how much of it has
  // already been read when the program starts.
  std::filesystem::path in_file = {};
  off_t in_offset = 0;
};

struct Outcome {
  int status = -1;       // exit status, or 128 + the signal that ended it
  std::string out;       // standard output, when a pipe
  std::string err;       // standard error, when a pipe
  std::string terminal;  // everything written to the terminal, when there is one
};

// The built encdec program, running in a child process with the given
// arguments, streams and working folder.
class Encdec {
 public:
  // environment: NAME=VALUE settings added to the program's environment.
  explicit Encdec(const std::vector<std::string>& args, Streams streams = {},
                  const std::filesystem::path& folder = {},
                  const std::vector<std::string>& environment = {});
  ~Encdec();
  Encdec(const Encdec&) = delete;
  Encdec& operator=(const Encdec&) = delete;

  // Queues bytes for standard input (a pipe, or typed at the terminal).
  void Send(std::string_view data);
  // Runs until standard error holds text; false if it ended or stalled first.
  bool WaitForError(std::string_view text);
  // Runs until standard output holds at least size bytes; false if it ended
  // or stalled first.
  bool WaitForOutput(std::size_t size);
  // Sends the program a signal.
  void Signal(int signal_number);
  // Delivers what is queued, ends a piped standard input, collects everything
  // the program writes and waits for it to end.
  Outcome Finish();

 private:
  // One round of waiting; false once every output has ended (or on a stall).
  bool Pump(bool end_input);

  pid_t pid_ = -1;
  int input_ = -1;     // our end of standard input: a pipe, or the terminal
  int out_ = -1;       // our end of standard output
  int err_ = -1;       // our end of standard error
  int terminal_ = -1;  // the terminal's master side
  bool input_is_terminal_ = false;
  bool stalled_ = false;
  std::string pending_;
  Outcome outcome_;
};

// Runs the program to its end with input on a pipe.
Outcome RunEncdec(const std::vector<std::string>& args, std::string_view input = {},
                  const std::filesystem::path& folder = {},
                  const std::vector<std::string>& environment = {});

}  // namespace encdec::testing
