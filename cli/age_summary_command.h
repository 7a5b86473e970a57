#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace encdec::cli {

// age-inspect [--json] [INPUT], as age 1.3's: an age file's recipient types,
// whether it is post-quantum and armored, and its size broken down into
// header, armor, overhead and payload, as text or as JSON, without decrypting
// it. args: without the program's name.
int RunAgeInspect(const std::vector<std::string>& args, Console& console);

}  // namespace encdec::cli
