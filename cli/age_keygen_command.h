#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace encdec::cli {

// age-keygen [-pq] [-o OUTPUT] | age-keygen -y [-o OUTPUT] [INPUT], as age
// 1.3's: a new identity (X25519, or with -pq ML-KEM-768 + X25519) on
// standard output or in OUTPUT (mode 0600, never over an existing file), its
// public key on standard error unless the identity goes to a terminal; with
// -y the recipients of an identity file, one per line. args: without the
// program's name.
int RunAgeKeygen(const std::vector<std::string>& args, Console& console);

}  // namespace encdec::cli
