#pragma once

#include "cli/console.h"

namespace encdec::cli {

bool IsTerminal(int fd);

// Shows the prompt on the process's terminal (/dev/tty, whatever standard
// input and output are) and reads one line with echo off, as openssl and age
// do; the terminal's settings come back even if a signal ends the program
// meanwhile. Without a terminal, says so.
TypedSecret ReadSecretLine(const char* prompt);

}  // namespace encdec::cli
