#include <unistd.h>

#include <iostream>

#include "cli/commands.h"
#include "cli/fd_streambuf.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  using namespace encdec::cli;
  FdInputBuf input(STDIN_FILENO, "standard input");
  FdOutputBuf output(STDOUT_FILENO, "standard output");
  std::istream in(&input);
  std::ostream out(&output);
  Console console{in,
                  out,
                  std::cerr,
                  IsTerminal(STDIN_FILENO),
                  IsTerminal(STDERR_FILENO),
                  [](const std::string& prompt) { return ReadSecretLine(std::cerr, prompt); }};
  return Run(argc, argv, console);
}
