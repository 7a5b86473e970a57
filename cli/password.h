#pragma once

#include <string>

#include "cli/commands.h"
#include "cli/request.h"

namespace encdec::cli {

// The password of a request: -p, the first line of --password-file, or asked
// for on the terminal (twice when encrypting). Refuses, before any work, a
// password the ciphers would refuse.
std::u16string ObtainPassword(const Request& request, Console& console);

}  // namespace encdec::cli
