#pragma once

#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "cli/commands.h"
#include "cli/request.h"
#include "secure/secret.h"

namespace encdec::cli {

// The password the options name: -p, the first line of --password-file (a
// file, a pipe, <(…)), the variable of --password-env, the first line read
// from --password-fd, or else asked for on the terminal (twice when
// encrypting). Only -p '' gives the empty password ("no password"); an empty
// one from anywhere else is refused. Refuses, before any work, a password the
// ciphers would refuse.
SecretText ObtainPassword(const PasswordOptions& options, Direction direction, Console& console);

// Says once per algorithm on standard error when the password is longer than
// the algorithm uses.
void WarnOfUnusedCharacters(std::u16string_view password,
                            const std::vector<const Algorithm*>& algorithms, Console& console);

}  // namespace encdec::cli
