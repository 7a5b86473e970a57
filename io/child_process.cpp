#include "io/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "error/error.h"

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

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds silence_limit)
    : program_(program), limit_(silence_limit) {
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
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The program starts with default signal handling and no blocked signals.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int failed =
      ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), environ);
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
  if (Reap(std::chrono::milliseconds(200))) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    Wait(POLLOUT, "to read what it was sent");
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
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
    Wait(POLLIN, "to answer");
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return {};
    std::string bytes(buffer, static_cast<std::size_t>(got));
    std::memset(buffer, 0, static_cast<std::size_t>(got));
    return bytes;
  }
}

std::string ChildProcess::Ending() {
  if (!Reap(std::chrono::milliseconds(2000))) return "";
  if (WIFSIGNALED(status_)) {
    return "was killed by signal " + std::to_string(WTERMSIG(status_)) + " (" +
           ::strsignal(WTERMSIG(status_)) + ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status_));
}

void ChildProcess::Wait(short events, const char* what) {
  pollfd entry{socket_, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw OwnError("Cannot wait for " + program_ + ".");
    throw OwnError(program_ + " took more than " + std::to_string(limit_.count() / 1000) +
                   " seconds " + what + ", and was stopped");
  }
}

bool ChildProcess::Reap(std::chrono::milliseconds wait) {
  if (reaped_) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) return reaped_ = true;
    if (done < 0 && errno != EINTR) return reaped_ = true;  // not ours to wait for any more
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace encdec
