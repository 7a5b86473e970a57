#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "io/descriptors.h"
#include "io/fd_streambuf.h"
#include "io/interrupt.h"

int main(int argc, char** argv) {
  using namespace encdec;
  using namespace encdec::cli;
  int status = kExitFailure;
  {
    FdInputBuf input(STDIN_FILENO, "standard input");
    FdOutputBuf output(STDOUT_FILENO, "standard output");
    std::istream in(&input);
    std::ostream out(&output);
    Console console{in,
                    out,
                    std::cerr,
                    IsTerminal(STDIN_FILENO),
                    IsTerminal(STDERR_FILENO),
                    [](const std::string& prompt) { return ReadSecretLine(std::cerr, prompt); },
                    RegularFileBytesLeft(STDIN_FILENO)};
    status = Run(argc, argv, console);
  }
  // Work that a signal stopped has cleaned up; the program now ends by that
  // signal, so that a shell or script running it sees why it ended.
  if (const int signal_number = InterruptSignal()) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  return status;
}
