#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/request.h"

namespace encdec::cli {

// The options of `identify` as typed.
struct IdentifyRequest {
  PasswordOptions password;  // several passwords are tried in turn
  std::vector<std::string> files;
  bool recursive = false;
  bool follow_links = false;
};

// `encdec identify`: one line per file, "FILE: ITEM", "FILE: ITEM or ITEM…",
// "FILE: unknown", "FILE: age" or "FILE: not encrypted (PNG image)"; with
// several passwords, "FILE: ITEM (password 2)". Exit status 0 only when every
// file got exactly one answer.
int RunIdentifyCommand(const IdentifyRequest& request, Console& console);

}  // namespace encdec::cli
