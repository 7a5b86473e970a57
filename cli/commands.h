#pragma once

#include "cli/console.h"

namespace encdec::cli {

// Runs one `encdec` command line and returns its exit status. When a stop
// signal ended the work, that is 128 + the signal's number and
// InterruptSignal() (io/interrupt.h) names the signal. The value of -p is
// wiped from argv once it is read.
int Run(int argc, char** argv, Console& console);

}  // namespace encdec::cli
