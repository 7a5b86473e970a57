#pragma once

#include <string>
#include <utility>
#include <vector>

namespace encdec::age::testing {

struct TerminalRun {
  int status = -1;     // exit status, or 128 + the signal that ended it
  std::string screen;  // everything the program wrote to the terminal
};

// Runs a program on a new pseudo-terminal, which is its controlling terminal
// and its standard streams (age reads passphrases only from a terminal).
// dialogue: each time the screen shows the first text of the next pair, the
// second is typed. Gives up after a minute without progress.
TerminalRun RunInTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& dialogue);

}  // namespace encdec::age::testing
