#pragma once

#include <filesystem>
#include <vector>

#include "secure/secret.h"

namespace encdec {

// The passwords of a password list, one on each line (LF or CRLF), as UTF-8
// in memory that is wiped. An empty or overlong line is refused, naming its
// line number, never its text; so is a list without a password.
std::vector<SecretBytes> ReadPasswordList(const std::filesystem::path& file);

}  // namespace encdec
