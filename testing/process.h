#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encdec::testing {

// How one standard stream of the program is connected.
enum class Stream { kPipe, kTerminal, kDevNull, kDevFull, kFile, kClosed };

struct Streams {
  Stream in = Stream::kPipe;
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  // For standard input from a file (kFile): the file, and how much of it has
  // already been read when the program starts.
  std::filesystem::path in_file = {};
  off_t in_offset = 0;
  // Bytes the program can read from descriptor 3, a pipe (as bash's <(...) gives).
  std::optional<std::string> descriptor3 = std::nullopt;
};

// How a child process is restricted before it runs.
struct Restrictions {
  // Runs as the unprivileged user nobody when the tests run as root.
  bool unprivileged = false;
  // Largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ ignored so
  // that a write past it fails with EFBIG; none when unset.
  std::optional<rlim_t> file_size_limit;
  // The umask the program starts with; the test's own when unset.
  std::optional<mode_t> umask;
};

inline Restrictions AsNobody() {
  Restrictions r;
  r.unprivileged = true;
  return r;
}

inline Restrictions FileSizeLimit(rlim_t bytes) {
  Restrictions r;
  r.file_size_limit = bytes;
  return r;
}

// The exit status a child uses when it could not drop its privileges.
inline constexpr int kCannotDropPrivileges = 125;
// Why dropping privileges is impossible here, or empty when it is possible.
std::string CannotDropPrivilegesReason();

struct Outcome {
  int status = -1;       // exit status, or 128 + the signal that ended it
  std::string out;       // standard output, when a pipe
  std::string err;       // standard error, when a pipe
  std::string terminal;  // everything written to the terminal, when there is one
  long peak_kib = 0;     // the program's peak resident memory
};

// The built encdec program (or another one), running in a child process with
// the given arguments, streams, working folder, environment and restrictions.
class Encdec {
 public:
  // environment: NAME=VALUE settings added to the program's environment.
  // program: the program to run instead of encdec (age, /bin/sh …).
  explicit Encdec(const std::vector<std::string>& args, Streams streams = {},
                  const std::filesystem::path& folder = {},
                  const std::vector<std::string>& environment = {},
                  const Restrictions& restrictions = {}, const std::filesystem::path& program = {});
  ~Encdec();
  Encdec(const Encdec&) = delete;
  Encdec& operator=(const Encdec&) = delete;

  pid_t Pid() const { return pid_; }
  // Queues bytes for standard input (a pipe, or typed at the terminal).
  void Send(std::string_view data);
  // Runs until the terminal shows text; false if it ended or stalled first.
  bool WaitForTerminal(std::string_view text);
  // Runs until the terminal has shown text count times.
  bool WaitForTerminalCount(std::string_view text, std::size_t count);
  // Types text at the terminal (whatever standard input is).
  void Type(std::string_view text);
  // Runs until standard error holds text; false if it ended or stalled first.
  bool WaitForError(std::string_view text);
  // Runs until standard output holds at least size bytes; false if it ended
  // or stalled first.
  bool WaitForOutput(std::size_t size);
  // Waits until the program has read at least bytes (from anything: files,
  // pipes); false if it ended or took over a minute first.
  bool WaitForRead(std::uint64_t bytes);
  // How much the program has read so far (from anything: files, pipes).
  std::uint64_t ReadSoFar() const;
  // Waits until the program has a handler for the signal (it then catches it
  // rather than dying of it); false if it did not within a minute.
  bool WaitUntilCatching(int signal_number);
  // Sends the program a signal.
  void Signal(int signal_number);
  // Pumps the streams, leaving a piped standard input open, until every
  // output of the program has ended or at_most has passed; whether they ended.
  bool WaitForEnd(std::chrono::milliseconds at_most);
  // Delivers what is queued, ends a piped standard input, collects everything
  // the program writes and waits for it to end.
  Outcome Finish();

 private:
  // Waits a moment, pumping the streams; false once the program has ended.
  bool Idle(int milliseconds);
  // One round of waiting; false once every output has ended (or on a stall).
  bool Pump(bool end_input, int wait_milliseconds = kStallMilliseconds);
  static constexpr int kStallMilliseconds = 60'000;  // no progress for this long: a hang

  pid_t pid_ = -1;
  int input_ = -1;     // our end of standard input: a pipe, or the terminal
  int out_ = -1;       // our end of standard output
  int err_ = -1;       // our end of standard error
  int terminal_ = -1;  // the terminal's master side
  bool input_is_terminal_ = false;
  bool stalled_ = false;
  std::string pending_;  // to send, from sent_ on
  std::size_t sent_ = 0;
  Outcome outcome_;
};

// The built encdec program.
std::filesystem::path EncdecBinary();

// Runs the program to its end with input on a pipe.
Outcome RunEncdec(const std::vector<std::string>& args, std::string_view input = {},
                  const std::filesystem::path& folder = {},
                  const std::vector<std::string>& environment = {});

// Runs another program to its end with input on a pipe.
Outcome RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::string_view input = {});

// Runs a command line through /bin/sh to its end, its standard input empty,
// its standard error joined to its output (in Outcome::out).
Outcome RunShell(const std::string& command);

// A word the shell takes literally, whatever it holds.
std::string QuoteText(std::string_view text);
std::string Quote(const std::filesystem::path& path);

// Runs the program to its end under restrictions, its standard input empty.
Outcome RunRestricted(const std::vector<std::string>& args, const Restrictions& restrictions);

// Runs body in a forked child under restrictions and returns what it returns
// (by convention empty for success, else what went wrong). nullopt when the
// child could not drop its privileges.
std::optional<std::string> RunInChild(const Restrictions& restrictions,
                                      const std::function<std::string()>& body);

}  // namespace encdec::testing
