#pragma once

#include "cli/console.h"
#include "cli/request.h"

namespace encdec::cli {

// Carries out `encrypt` or `decrypt`: plans the jobs, takes the password, runs
// the jobs (or the --text form) and reports each failure. Returns the exit
// status.
int RunCipherCommand(const Request& request, Console& console);

}  // namespace encdec::cli
