/*
 * Runs a child program, by default the encdec binary, and talks to it from the test. Each standard
 * stream can be a pipe, a shared pseudo-terminal, /dev/null, /dev/full, a file or closed, and
 * descriptor 3 can carry fixed bytes. The Encdec constructor forks and execs. Send queues input,
 * Pump uses poll to write queued input and collect output, and the Wait helpers loop on Pump until
 * their text, count or size appears. Finish ends input, pumps to the end, then reaps the child and
 * records its status and peak memory. RunInChild instead runs a function in a restricted fork and
 * returns its text.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "testing/errors.h"

namespace encdec::testing {
namespace {

// The user and group the unprivileged restriction switches to; CannotDropPrivilegesReason's
// message names the same number.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// In the child, before it runs anything: false when the restrictions could
// not be applied (errno tells why).
bool Restrict(const Restrictions& restrictions) {
  if (restrictions.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);  // survives exec: a write past the limit fails with EFBIG
    // Soft and hard limits are both set, so the child cannot raise its own limit back.
    const rlimit limit{*restrictions.file_size_limit, *restrictions.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (restrictions.umask) ::umask(*restrictions.umask);
  // Only a root process switches; others keep their identity. Groups and group id are dropped
  // before the user id, since after setuid the process may no longer change them.
  if (restrictions.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
      return false;
    }
  }
  return true;
}

int StatusOf(int wait_status) {
  // Exit code, or 128 plus the signal number for a killed child, as shells report it: SIGKILL (9)
  // gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Reads what is there; closes the descriptor and returns false at its end.
bool Drain(int& fd, std::string& into) {
  char chunk[65536];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // EINTR keeps the descriptor open for the next try; end of data or any other error closes it and
  // sets -1, so later polls skip it.
  if (got < 0 && errno == EINTR) return true;
  ::close(fd);  // a terminal whose other side is closed reports EIO
  fd = -1;
  return false;
}

}  // namespace

Encdec::Encdec(const std::vector<std::string>& args, Streams streams,
               const std::filesystem::path& folder, const std::vector<std::string>& environment,
               const Restrictions& restrictions, const std::filesystem::path& program) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that exits early must not end the test
  int slave = -1;
  // Every stream marked kTerminal shares one pseudo-terminal; terminal_ is our master side and
  // slave is the child's.
  const bool needs_terminal = streams.in == Stream::kTerminal || streams.out == Stream::kTerminal ||
                              streams.err == Stream::kTerminal;
  if (needs_terminal)
    RequireSystem(::openpty(&terminal_, &slave, nullptr, nullptr, nullptr) == 0, "openpty");

  // The child's end of each stream, and ours.
  int child_end[3] = {-1, -1, -1};
  int* our_end[3] = {&input_, &out_, &err_};
  const Stream kinds[3] = {streams.in, streams.out, streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (kinds[fd]) {
      case Stream::kPipe: {
        int p[2];
        RequireSystem(::pipe2(p, O_CLOEXEC) == 0, "pipe");
        // Standard input gives the child the read end, output streams the write end. Both ends are
        // close-on-exec; the dup2 copies in the child are not, so only descriptors 0 to 3 reach
        // the program.
        child_end[fd] = fd == 0 ? p[0] : p[1];
        *our_end[fd] = fd == 0 ? p[1] : p[0];
        // The program may write output before it has read all its input: our
        // writes must never block, or both sides would wait for each other.
        if (fd == 0) RequireSystem(::fcntl(p[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
        break;
      }
      case Stream::kTerminal:
        child_end[fd] = slave;
        break;
      case Stream::kDevNull:
      case Stream::kDevFull:
        child_end[fd] = ::open(kinds[fd] == Stream::kDevNull ? "/dev/null" : "/dev/full",
                               (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        RequireSystem(child_end[fd] >= 0, "open");
        break;
      // child_end stays -1, so the child closes that descriptor.
      case Stream::kClosed:
        break;
      case Stream::kFile:
        child_end[fd] = ::open(streams.in_file.c_str(), O_RDONLY | O_CLOEXEC);
        // kFile only serves standard input; on an output stream this throws.
        RequireSystem(fd == 0 && child_end[fd] >= 0, "open");
        RequireSystem(::lseek(child_end[fd], streams.in_offset, SEEK_SET) == streams.in_offset,
                      "lseek");
        break;
    }
  }
  // input_ then aliases terminal_, and input_is_terminal_ keeps Pump and the destructor from
  // closing that descriptor separately.
  if (streams.in == Stream::kTerminal) {
    input_ = terminal_;
    input_is_terminal_ = true;
  }
  int descriptor3 = -1;
  if (streams.descriptor3) {
    int p[2];
    RequireSystem(::pipe2(p, O_CLOEXEC) == 0, "pipe");
    // Small enough to sit in the pipe until the program reads it.
    RequireSystem(::write(p[1], streams.descriptor3->data(), streams.descriptor3->size()) ==
                      static_cast<ssize_t>(streams.descriptor3->size()),
                  "write");
    ::close(p[1]);
    // The write end is closed first, so the program reads these bytes and then end of file.
    descriptor3 = p[0];
  }

  std::vector<std::string> argv_text = {program.empty() ? EncdecBinary().string()
                                                        : program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folder_text = folder.string();
  // putenv keeps the pointer it is given instead of copying, so these strings must stay alive in
  // the child until execv.
  std::vector<std::string> environment_text = environment;

  pid_ = ::fork();
  RequireSystem(pid_ >= 0, "fork");
  if (pid_ == 0) {
    ::setsid();                          // away from the terminal the tests themselves may run on
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    // The pseudo-terminal, when there is one, is the program's own terminal
    // (/dev/tty), as a login's is.
    if (slave >= 0) ::ioctl(slave, TIOCSCTTY, 0);
    ::signal(SIGPIPE, SIG_DFL);
    // A stream with no child end, such as kClosed, leaves that descriptor closed in the program.
    for (int fd = 0; fd < 3; ++fd) {
      if (child_end[fd] >= 0) {
        ::dup2(child_end[fd], fd);
      } else {
        ::close(fd);
      }
    }
    if (descriptor3 >= 0) ::dup2(descriptor3, 3);
    // A failed chdir exits with 127, the same status as a failed execv.
    if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) ::_exit(127);
    for (std::string& setting : environment_text) ::putenv(setting.data());
    // Restrictions apply after chdir and environment, just before exec; a failure writes its
    // reason to the child's standard error and exits with kCannotDropPrivileges.
    if (!Restrict(restrictions)) {
      const std::string why = std::string("cannot restrict the child: ") + std::strerror(errno);
      (void)!::write(2, why.data(), why.size());
      ::_exit(kCannotDropPrivileges);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Closing the child's ends lets our pipes see end of file once the program exits. The slave may
  // back several streams, so it is skipped here and closed once below.
  for (int fd = 0; fd < 3; ++fd) {
    if (child_end[fd] >= 0 && child_end[fd] != slave) ::close(child_end[fd]);
  }
  if (descriptor3 >= 0) ::close(descriptor3);
  if (slave >= 0) ::close(slave);
}

Encdec::~Encdec() {
  // input_ is skipped when it aliases terminal_, which would otherwise be closed twice.
  for (int fd : {input_is_terminal_ ? -1 : input_, out_, err_, terminal_}) {
    if (fd >= 0) ::close(fd);
  }
  // pid_ is still positive only when Finish never ran, so an unfinished child is killed and
  // reaped.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::filesystem::path EncdecBinary() {
  return ENCDEC_BINARY;
}

void Encdec::Send(std::string_view data) {
  pending_.append(data);
}

bool Encdec::Pump(bool end_input, int wait_milliseconds) {
  // Input is closed only once all queued bytes are out, so the program sees end of file after the
  // full input.
  if (end_input && pending_.empty() && input_ >= 0 && !input_is_terminal_) {
    ::close(input_);
    input_ = -1;
  }
  std::vector<pollfd> polls;
  if (!pending_.empty() && input_ >= 0 && !input_is_terminal_)
    polls.push_back({input_, POLLOUT, 0});
  for (int fd : {out_, err_, terminal_}) {
    if (fd >= 0) {
      short events = POLLIN;
      // With input on the terminal, queued bytes go to the master whenever it is writable.
      if (fd == terminal_ && input_is_terminal_ && !pending_.empty()) events |= POLLOUT;
      polls.push_back({fd, events, 0});
    }
  }
  if (polls.empty()) return false;
  const int ready = ::poll(polls.data(), polls.size(), wait_milliseconds);
  if (ready < 0 && errno == EINTR) return true;
  // A timeout on a wait shorter than kStallMilliseconds counts as progress so callers keep
  // looping. A longer wait that sees nothing sets stalled_, and Finish then kills the child.
  if (ready == 0 && wait_milliseconds < kStallMilliseconds) return true;
  if (ready <= 0) {
    stalled_ = true;
    return false;
  }
  for (const pollfd& p : polls) {
    // An error or hang-up on the input pipe means the reader is gone, so the rest of the queued
    // input is dropped.
    if (p.fd == input_ && !input_is_terminal_ && (p.revents & (POLLERR | POLLHUP))) {
      pending_.clear();  // the program stopped reading
      sent_ = 0;
      ::close(input_);
      input_ = -1;
      continue;
    }
    if (p.revents & POLLOUT) {
      // Writes resume at sent_; the pipe is non-blocking, so a partial write just moves the
      // offset.
      const ssize_t put = ::write(p.fd, pending_.data() + sent_, pending_.size() - sent_);
      if (put > 0) sent_ += static_cast<std::size_t>(put);
      // Large inputs go out from an offset, not by erasing the front each time.
      if (sent_ == pending_.size() || (put < 0 && errno == EPIPE)) {
        pending_.clear();
        sent_ = 0;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      if (p.fd == out_) Drain(out_, outcome_.out);
      if (p.fd == err_) Drain(err_, outcome_.err);
      if (p.fd == terminal_) {
        // When the terminal closes and input went through it, input_ is cleared too, since it was
        // the same descriptor.
        if (!Drain(terminal_, outcome_.terminal) && input_is_terminal_) input_ = -1;
      }
    }
  }
  return true;
}

bool Encdec::WaitForTerminal(std::string_view text) {
  while (outcome_.terminal.find(text) == std::string::npos) {
    if (!Pump(false)) return false;
  }
  return true;
}

bool Encdec::WaitForTerminalCount(std::string_view text, std::size_t count) {
  // Counts occurrences that do not overlap: "aa" in "aaaa" counts 2.
  const auto seen = [&] {
    std::size_t found = 0;
    for (std::size_t at = outcome_.terminal.find(text); at != std::string::npos;
         at = outcome_.terminal.find(text, at + text.size())) {
      ++found;
    }
    return found;
  };
  while (seen() < count) {
    if (!Pump(false)) return false;
  }
  return true;
}

void Encdec::Type(std::string_view text) {
  // Writes straight to the terminal master, past the pending_ queue, retrying short writes until
  // all text is out.
  RequireSystem(terminal_ >= 0, "a terminal to type at");
  while (!text.empty()) {
    const ssize_t put = ::write(terminal_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    RequireSystem(put > 0, "typing at the terminal");
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool Encdec::WaitForError(std::string_view text) {
  while (outcome_.err.find(text) == std::string::npos) {
    if (!Pump(false)) return false;
  }
  return true;
}

bool Encdec::WaitForOutput(std::size_t size) {
  while (outcome_.out.size() < size) {
    if (!Pump(false)) return false;
  }
  return true;
}

bool Encdec::Idle(int milliseconds) {
  // When Pump has nothing left, the State line in /proc tells whether the child still runs: a Z
  // (zombie) returns false, anything else sleeps the given time and returns true.
  if (Pump(false, milliseconds)) return true;
  // Nothing left to pump: the program may still run, with no stream to us.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("State:")) {
      if (line.find('Z') != std::string::npos) return false;
      ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
      return true;
    }
  }
  return false;
}

std::uint64_t Encdec::ReadSoFar() const {
  // rchar counts every byte the process has read through read calls; an unreadable file gives 0.
  std::ifstream counters("/proc/" + std::to_string(pid_) + "/io");
  for (std::string name; counters >> name;) {
    std::uint64_t value = 0;
    if (name == "rchar:" && counters >> value) return value;
  }
  return 0;
}

bool Encdec::WaitUntilCatching(int signal_number) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigCgt:") &&
          (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0) {
        return true;
      }
    }
    if (!Idle(20)) return false;
  }
  return false;
}

bool Encdec::WaitForRead(std::uint64_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ReadSoFar() >= bytes) return true;
    // Keeps feeding standard input meanwhile.
    if (!Idle(1)) return false;
  }
  return false;
}

void Encdec::Signal(int signal_number) {
  ::kill(pid_, signal_number);
}

bool Encdec::WaitForEnd(std::chrono::milliseconds at_most) {
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  while (std::chrono::steady_clock::now() < deadline) {
    // True as soon as Pump has nothing more to do; false only once the deadline passes.
    if (!Pump(false, 50)) return true;
  }
  return false;
}

Outcome Encdec::Finish() {
  // Pumps with end_input until Pump returns false, either because every stream has closed or
  // because it stalled.
  while (Pump(true)) {
  }
  if (stalled_) ::kill(pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  outcome_.status = StatusOf(status);
  // ru_maxrss is in kilobytes on Linux.
  outcome_.peak_kib = usage.ru_maxrss;
  return outcome_;
}

Outcome RunEncdec(const std::vector<std::string>& args, std::string_view input,
                  const std::filesystem::path& folder,
                  const std::vector<std::string>& environment) {
  Encdec program(args, {}, folder, environment);
  program.Send(input);
  return program.Finish();
}

Outcome RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::string_view input) {
  Encdec child(args, {}, {}, {}, {}, program);
  child.Send(input);
  return child.Finish();
}

Outcome RunShell(const std::string& command) {
  Streams streams;
  streams.in = Stream::kDevNull;
  // stderr is merged into stdout, and stdin is /dev/null so the command cannot wait for input.
  Encdec shell({"-c", "exec 2>&1; " + command}, streams, {}, {}, {}, "/bin/sh");
  return shell.Finish();
}

std::string QuoteText(std::string_view text) {
  // Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen):
  // it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string Quote(const std::filesystem::path& path) {
  return QuoteText(path.native());
}

Outcome RunRestricted(const std::vector<std::string>& args, const Restrictions& restrictions) {
  Streams streams;
  streams.in = Stream::kDevNull;
  return Encdec(args, streams, {}, {}, restrictions).Finish();
}

std::string CannotDropPrivilegesReason() {
  if (::geteuid() != 0) return "";  // already without privileges
  // As root, probes once with an empty child body and keeps the answer; an empty reason means the
  // switch works.
  static const std::string reason = [] {
    const std::optional<std::string> tried = RunInChild(AsNobody(), [] { return std::string(); });
    return tried ? std::string()
                 : "cannot switch to the user nobody (65534) here, so files closed to it "
                   "cannot be tested as root";
  }();
  return reason;
}

std::optional<std::string> RunInChild(const Restrictions& restrictions,
                                      const std::function<std::string()>& body) {
  // The child sends the body's text, or "exception: " and the message, back through this pipe. The
  // parent reads until end of file, then reaps the child.
  int report[2];
  RequireSystem(::pipe2(report, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = ::fork();
  RequireSystem(pid >= 0, "fork");
  if (pid == 0) {
    ::close(report[0]);
    if (!Restrict(restrictions)) ::_exit(kCannotDropPrivileges);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t put = ::write(report[1], result.data() + done, result.size() - done);
      // A failed or empty write ends the report early; the parent still gets what arrived.
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::string result;
  while (Drain(report[0], result)) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // kCannotDropPrivileges means the restrictions failed, giving nullopt; any other non-zero status
  // becomes a message, and status 0 returns the body's text.
  if (StatusOf(status) == kCannotDropPrivileges) return std::nullopt;
  if (StatusOf(status) != 0)
    return "the child ended with status " + std::to_string(StatusOf(status));
  return result;
}

}  // namespace encdec::testing
