/*
 * Starts a private Xvfb server and an openbox window manager as child processes for a GUI test,
 * and stops both when the XSession is destroyed. The constructor checks that both programs are on
 * the PATH, makes a temporary folder, starts the server, and starts the window manager only if the
 * server came up. Any failure is recorded in problem_, and no later step runs. Spawn forks
 * children that die with the test, discard their output and drop inherited descriptors. Stop asks
 * a child to end with SIGTERM and kills it with SIGKILL if it has not ended after about two
 * seconds.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace encdec::app::gui {

namespace {

using namespace std::chrono_literals;

// args is taken by value so that the pointers from data() stay valid in argv until execvp. keep_fd
// is the one descriptor above 2 the child keeps; -1 keeps none.
pid_t Spawn(std::vector<std::string> args, const std::string& display, int keep_fd = -1) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The parent's pid is read before fork so the child can tell whether the parent died before
  // prctl took effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Ends with the test however the test ends, and keeps its output away
  // from the test's, which CTest reads to the end.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent already exited between fork and prctl, the death signal would never arrive, so
  // the child quits with 127 instead of running on.
  if (::getppid() != parent) ::_exit(127);
  const int quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, STDOUT_FILENO);
  ::dup2(quiet, STDERR_FILENO);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  // Closes descriptors 3 to 1023, except keep_fd, so pipe ends and other files of the test do not
  // reach the program.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) ::close(fd);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// pid is reset to -1, so a second call, or a call for a child never started, does nothing.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Gives SIGTERM up to 100 checks 20 ms apart, about two seconds; waitpid with WNOHANG returns 0
  // while the child still runs.
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  // Still running after the wait: it is killed and reaped with a blocking waitpid.
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

}  // namespace

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // With PATH unset, only /usr/bin and /bin are searched.
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // True for the first folder holding an entry of that name that the test may execute.
    if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

XSession::XSession() {
  if (!OnPath("Xvfb")) {
    problem_ = "Xvfb is not installed (Debian package xvfb): no X server to test the window on";
    return;
  }
  if (!OnPath("openbox")) {
    problem_ = "openbox is not installed (Debian package openbox): no window manager";
    return;
  }
  // mkdtemp replaces the XXXXXX in place, so the name must be a writable array, not a string
  // literal.
  char folder[] = "/tmp/encdec-x-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    problem_ = "cannot create a temporary folder";
    return;
  }
  folder_ = folder;
  StartServer();
  // The window manager needs display_, which is set only when the server reported its number.
  if (Ready()) StartWindowManager();
}

XSession::~XSession() {
  // The window manager, a client of the server, is stopped before the server.
  Stop(window_manager_);
  Stop(server_);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}

void XSession::StartServer() {
  // The server writes the display number it chose to this pipe once it is
  // ready for clients, so parallel runs never collide.
  int ready[2];
  if (::pipe(ready) != 0) {
    problem_ = "cannot create a pipe";
    return;
  }
  // The write end is passed as keep_fd so it survives the child's close loop; -displayfd names
  // that descriptor.
  server_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1200x24",
                   "-nolisten", "tcp", "-noreset"},
                  "", ready[1]);
  ::close(ready[1]);
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // Reads one byte at a time until a newline, end of file, a read error, or 15 seconds with
  // nothing to read. For example, "99\n" gives number "99" and display ":99".
  while (::poll(&wait, 1, 15000) == 1) {
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(ready[0]);
  if (number.empty()) {
    problem_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number;
}

void XSession::StartWindowManager() {
  const std::filesystem::path started = folder_ / "window-manager-started";
  // openbox runs the --startup command once it is up, and that command creates the marker file
  // polled below.
  window_manager_ = Spawn({"openbox", "--startup", "touch " + started.string()}, display_);
  // Polls up to 500 times 20 ms apart, about ten seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  if (!std::filesystem::exists(started)) problem_ = "openbox did not start";
}

}  // namespace encdec::app::gui
