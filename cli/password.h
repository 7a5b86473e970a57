#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/request.h"
#include "jobs/formats.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec::cli {

// The password the options name: -p, the first line of --password-file (a
// file, a pipe, <(…)), the variable of --password-env, the first line read
// from --password-fd, or else asked for on the terminal (twice when
// encrypting). Only --no-password gives the empty password ("no password");
// an empty one from anywhere else, -p '' included, is refused. Refuses, before any work, a password
// the ciphers would refuse. Its forms are made here, once.
PasswordForms ObtainPassword(const PasswordOptions& options, Direction direction, Console& console);

// The same as UTF-8, with any character allowed (age's passphrases). prompt:
// what the terminal asks, e.g. "Password".
SecretBytes ObtainPasswordUtf8(const PasswordOptions& options, Direction direction,
                               Console& console, const std::string& prompt = "Password");

// Every password the options name, in order: each -p, the first line of each
// --password-file, each line of --password-list, --password-env,
// --password-fd; or the one asked for on the terminal. with_code_page:
// refuse characters the legacy algorithms cannot take. A list's empty or
// overlong line is refused, naming its line number, never its text.
std::vector<SecretBytes> ObtainPasswordsUtf8(const PasswordOptions& options, Direction direction,
                                             Console& console);

// A password typed as UTF-8 in the forms the ciphers take, made once: with
// code_page, refuses characters the legacy algorithms cannot take
// (identification takes any: such a password tells age files only).
PasswordForms PasswordFormsChecked(const SecretBytes& utf8, bool code_page = true);

// Whether any way of giving the password was used.
bool PasswordGiven(const PasswordOptions& options);

// Says once per algorithm on standard error when the password is longer than
// the algorithm uses.
void WarnOfUnusedCharacters(const PasswordForms& password,
                            const std::vector<const Algorithm*>& algorithms, Console& console);

}  // namespace encdec::cli
