#pragma once

#include "cli/console.h"

namespace encdec::cli {

// Runs one `encdec` command line and returns its exit status. When a stop
// signal ended the work, that is 128 + the signal's number and
// InterruptSignal() (io/interrupt.h) names the signal.
int Run(int argc, const char* const* argv, Console& console);

}  // namespace encdec::cli
