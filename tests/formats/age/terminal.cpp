/*
 * Runs a program on a new pseudo-terminal and answers its prompts. The parent collects everything
 * the child writes into screen, and types the paired answer when the next prompt appears. It stops
 * when the terminal closes, a write falls short or a minute passes in silence, then reaps the
 * child.
 */
#include "tests/formats/age/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace encdec::age::testing {

TerminalRun RunInTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& dialogue) {
  // execv needs mutable, null-terminated char pointers, so argv is copied and the pointers refer
  // to the copy, which outlives the child's exec.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }

  TerminalRun run;
  std::size_t next = 0;     // the next dialogue line to type
  std::size_t scanned = 0;  // screen text already matched
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const int ready = ::poll(&p, 1, 60'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has closed the terminal
    run.screen.append(buffer, static_cast<std::size_t>(got));
    if (next < dialogue.size()) {
      // The search starts after the last matched prompt, so text already answered is not matched
      // again; at most one pair is typed per read.
      const std::size_t found = run.screen.find(dialogue[next].first, scanned);
      if (found != std::string::npos) {
        scanned = found + dialogue[next].first.size();
        const std::string& typed = dialogue[next].second;
        if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
          break;
        }
        ++next;
      }
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run killed by SIGKILL, as after a timeout, reports 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace encdec::age::testing
