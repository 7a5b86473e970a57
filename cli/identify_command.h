#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/request.h"

namespace encdec::cli {

// The options of `identify` as typed.
struct IdentifyRequest {
  PasswordOptions password;
  std::vector<std::string> files;
};

// `encdec identify`: one line per file, "FILE: ITEM", "FILE: ITEM or ITEM…",
// "FILE: unknown" or "FILE: age"; exit status 0 only when every file got
// exactly one answer.
int RunIdentifyCommand(const IdentifyRequest& request, Console& console);

}  // namespace encdec::cli
