#include "io/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "error/error.h"
#include "io/interrupt.h"

extern char** environ;

namespace encdec {
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Relative entries (and the empty one, the working folder) are never searched.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = std::string(folder) + "/" + program;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    folders = folders.substr(colon + 1);
  }
}

namespace {

// The environment without the variables named hidden.
std::vector<char*> EnvironmentWithout(const std::vector<std::string>& hidden) {
  std::vector<char*> kept;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(hidden.begin(), hidden.end(), name) == hidden.end()) kept.push_back(*variable);
  }
  kept.push_back(nullptr);
  return kept;
}

std::string Seconds(std::chrono::milliseconds time) {
  return std::to_string(time.count() / 1000);
}

// Short enough that a stop is seen at once, long enough to cost nothing.
constexpr std::chrono::milliseconds kSlice(100);

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           ChildLimits limits, const std::vector<std::string>& hidden)
    : program_(program), limits_(limits) {
  const std::string path = FindOnPath(program);
  if (path.empty()) throw OwnError("The program " + program + " was not found in PATH.");
  // One socket for both directions: writing to a program that has ended then
  // fails with EPIPE instead of killing this process with SIGPIPE.
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw OwnError("Cannot connect to " + program + ": " + std::strerror(errno) + ".");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  // Nothing else of ours reaches it: no --password-fd descriptor, no file
  // some library opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The program starts with default signal handling and no blocked signals,
  // in a group of its own: the group ends with it, children included, and a
  // Ctrl-C is this program's to act on.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment = EnvironmentWithout(hidden);
  const int failed =
      ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(sockets[1]);
  if (failed != 0) {
    ::close(sockets[0]);
    throw OwnError("Cannot start " + path + ": " + std::strerror(failed) + ".");
  }
  socket_ = sockets[0];
}

ChildProcess::~ChildProcess() {
  ::close(socket_);
  // A moment to end by itself; then it goes, and with it whatever it started
  // that is still in its group. Until reaped, its number names the group.
  Ended(std::chrono::milliseconds(200));
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const bool ready = Wait(POLLOUT, "to read what it was sent");
    const ssize_t sent =
        ready ? ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) : -1;
    if (sent < 0) {
      if (ready && (errno == EINTR || errno == EAGAIN)) continue;
      const std::string ending = Ending();
      throw OwnError(program_ + " stopped reading" +
                     (ending.empty() ? "" : " (it " + ending + ")") + ".");
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string ChildProcess::Read() {
  char buffer[16 * 1024];
  while (true) {
    if (!Wait(POLLIN, "to answer")) return {};
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return {};
    std::string bytes(buffer, static_cast<std::size_t>(got));
    std::memset(buffer, 0, static_cast<std::size_t>(got));
    return bytes;
  }
}

std::string ChildProcess::Ending() {
  if (!Ended(std::chrono::milliseconds(2000)) || ending_.si_pid != pid_) return "";
  if (ending_.si_code == CLD_KILLED || ending_.si_code == CLD_DUMPED) {
    return "was killed by signal " + std::to_string(ending_.si_status) + " (" +
           ::strsignal(ending_.si_status) + ")";
  }
  return "exited with status " + std::to_string(ending_.si_status);
}

bool ChildProcess::Wait(short events, const char* what) {
  pollfd entry{socket_, events, 0};
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    ThrowIfInterrupted();
    const auto now = std::chrono::steady_clock::now();
    if (waited_ + (now - start) > limits_.total) {
      waited_ += now - start;
      throw OwnError(program_ + " took more than " + Seconds(limits_.total) +
                     " seconds in all, and was stopped");
    }
    if (now - start > limits_.silence) {
      waited_ += now - start;
      throw OwnError(program_ + " took more than " + Seconds(limits_.silence) + " seconds " + what +
                     ", and was stopped");
    }
    const int ready = ::poll(&entry, 1, static_cast<int>(kSlice.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) throw OwnError("Cannot wait for " + program_ + ".");
    // Ended, and nothing left to read: what it started may hold the socket
    // open, but no answer can come any more.
    if (ready == 0 && Ended(std::chrono::milliseconds(0))) {
      waited_ += std::chrono::steady_clock::now() - start;
      return false;
    }
  }
  waited_ += std::chrono::steady_clock::now() - start;
  return true;
}

bool ChildProcess::Ended(std::chrono::milliseconds wait) {
  if (ended_) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    siginfo_t info{};
    // WNOWAIT: the program stays a zombie, so its number keeps naming its
    // group until the destructor reaps it.
    const int done = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (done == 0 && info.si_pid == pid_) {
      ending_ = info;
      return ended_ = true;
    }
    if (done < 0 && errno != EINTR) return ended_ = true;  // not ours to wait for any more
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace encdec
