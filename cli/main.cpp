#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <iostream>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "jobs/process.h"

namespace {

// Which of the standard descriptors were closed when the program started.
// Each closed one is opened on /dev/null, so that no file the program opens
// later takes its number (and, say, gets the result meant for standard output).
std::array<bool, 3> ReopenClosedStandardDescriptors() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    closed[fd] = true;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open() gives the lowest free number, which is this one, as the lower ones are open.
    if (opened != fd) ::_exit(125);
  }
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace encdec;
  using namespace encdec::cli;
  const std::array<bool, 3> closed = ReopenClosedStandardDescriptors();
  ReadProcessUmask();  // now, before any thread could create a file
  int status = kExitFailure;
  {
    ProcessStreams standard;
    Console console{.in = standard.In(),
                    .out = standard.Out(),
                    .err = std::cerr,
                    .out_is_terminal = IsTerminal(STDOUT_FILENO),
                    .err_is_terminal = IsTerminal(STDERR_FILENO),
                    .in_closed = closed[0],
                    .out_closed = closed[1],
                    .read_secret = ReadSecretLine,
                    .in_size = StandardInputBytesLeft()};
    status = Run(argc, argv, console);
  }
  // Work that a signal stopped has cleaned up; the program now ends by that
  // signal, so that a shell or script running it sees why it ended.
  if (const int signal_number = StopSignal()) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  return status;
}
