/*
 * Gathers passwords from the command-line options: typed texts, files, a list file, an environment
 * variable, a descriptor or a terminal prompt. ObtainPasswordUtf8 accepts exactly one source and
 * returns one password. ObtainPasswordsUtf8 uses it for zero or one source, and otherwise collects
 * every source in a fixed order. Apart from --no-password, each path refuses an empty password.
 * PasswordFormsChecked turns UTF-8 into the cipher forms, converting library Errors into Failures.
 */
#include "cli/password.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>

#include "jobs/age_plugins.h"
#include "jobs/password_list.h"
#include "jobs/process.h"
#include "text/password.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

constexpr const char* kEmptyRefused =
    "the password is empty; an empty password means none at all (anyone could decrypt): give "
    "--no-password if that is what you want";

SecretBytes FromDescriptor(int fd, const std::string& stem) {
  // fcntl(F_GETFD) fails on a number that is not open, so a wrong --password-fd is a usage error
  // rather than a read error.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) {
    throw UsageError(stem + "-fd " + std::to_string(fd) + " is not an open descriptor");
  }
  return ReadFirstLine(fd, "descriptor " + std::to_string(fd));
}

SecretBytes FromEnvironment(const std::string& name, const std::string& stem) {
  // A password is for this program alone, not for the plugins it starts.
  HideFromPlugins(name);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) throw UsageError(stem + "-env: the variable " + name + " is not set");
  std::string_view text(value);
  // A value set from a file or a command's output often ends in a line end,
  // which the other sources leave out too.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // This is checked after the \n is removed, so "pw\r\n" yields "pw". Only one line end goes, so
  // "pw\n\n" keeps "pw\n".
  if (text.ends_with('\r')) text.remove_suffix(1);
  return SecretBytes(text.begin(), text.end());
}

SecretBytes Ask(Direction direction, Console& console, const std::string& prompt) {
  const auto no_terminal = [] {
    return UsageError(
        "no password given and no terminal to ask on: give -p, --password-file, --password-env "
        "or --password-fd");
  };
  // A missing read_secret and a read that was not on a terminal both mean there is no way to ask,
  // and give the same message.
  if (!console.read_secret) throw no_terminal();
  TypedSecret typed = console.read_secret((prompt + ": ").c_str());
  if (!typed.terminal) throw no_terminal();
  // A mistyped password that cannot be seen would make the encrypted data unreadable.
  if (direction == Direction::kEncrypt && !typed.line.empty()) {
    // Asked only when encrypting and the first entry is non-empty; an empty entry falls to the
    // caller's empty-password refusal.
    const TypedSecret again = console.read_secret((prompt + " again: ").c_str());
    if (again.line != typed.line) throw Failure("the passwords do not match");
  }
  return std::move(typed.line);
}

// A password given with -p: most often an empty one is a script's unset
// variable (-p "$PASSWORD"), and means none at all only when asked for by name.
const SecretBytes& TypedPassword(const SecretBytes& text) {
  if (text.empty()) {
    throw UsageError(
        "the password given with -p is empty (-p ''); an empty password means none at all "
        "(anyone could decrypt): give --no-password if that is what you want");
  }
  return text;
}

// Counts each -p and --password-file once per use and each other source once; e.g. -p a -p b
// --password-env X gives 3.
std::size_t GivenSources(const PasswordOptions& options) {
  return options.texts.size() + options.files.size() + options.list.has_value() +
         options.env.has_value() + options.fd.has_value() + options.none;
}

// Each line of a password list, one password each.
std::vector<SecretBytes> FromList(const std::string& file) {
  try {
    return ReadPasswordList(file);
  } catch (const Error& e) {
    throw Failure(e.Message());
  }
}

}  // namespace

bool PasswordGiven(const PasswordOptions& options) {
  return GivenSources(options) > 0;
}

SecretBytes ObtainPasswordUtf8(const PasswordOptions& options, Direction direction,
                               Console& console, const std::string& prompt) {
  // A list always counts as several passwords, so it is refused here even when given alone.
  if (GivenSources(options) > 1 || options.list) {
    throw UsageError(
        "give the password one way only: -p, --password-file, --password-env, --password-fd "
        "or --no-password");
  }
  // --no-password is the only path that returns the empty password.
  if (options.none) return {};
  SecretBytes utf8;
  if (!options.texts.empty()) {
    utf8 = TypedPassword(options.texts.front());
  } else if (!options.files.empty()) {
    utf8 = ReadFirstLineOfFile(options.files.front());
  } else if (options.env) {
    utf8 = FromEnvironment(*options.env, options.option_stem);
  } else if (options.fd) {
    utf8 = FromDescriptor(*options.fd, options.option_stem);
  } else {
    utf8 = Ask(direction, console, prompt);
  }
  // Catches file, variable and descriptor lines that turn out empty, and an empty terminal entry.
  if (utf8.empty()) throw Failure(kEmptyRefused);
  return utf8;
}

std::vector<SecretBytes> ObtainPasswordsUtf8(const PasswordOptions& options, Direction direction,
                                             Console& console) {
  // Zero or one source takes the single-password path, including the terminal prompt when no
  // source is given.
  if (GivenSources(options) <= 1 && !options.list) {
    std::vector<SecretBytes> one;
    one.push_back(ObtainPasswordUtf8(options, direction, console));
    return one;
  }
  if (options.none) {
    throw UsageError("--no-password means the one empty password: give no other password with it");
  }
  std::vector<SecretBytes> passwords;
  // The order is fixed by kind, not by command-line position: all -p texts, then files, list,
  // variable, descriptor.
  for (const SecretBytes& text : options.texts) passwords.push_back(TypedPassword(text));
  for (const std::string& file : options.files) {
    passwords.push_back(ReadFirstLineOfFile(file));
    if (passwords.back().empty()) throw Failure(kEmptyRefused);
  }
  if (options.list) {
    for (SecretBytes& line : FromList(*options.list)) passwords.push_back(std::move(line));
  }
  if (options.env) {
    passwords.push_back(FromEnvironment(*options.env, options.option_stem));
    if (passwords.back().empty()) throw Failure(kEmptyRefused);
  }
  if (options.fd) {
    passwords.push_back(FromDescriptor(*options.fd, options.option_stem));
    if (passwords.back().empty()) throw Failure(kEmptyRefused);
  }
  return passwords;
}

PasswordForms ObtainPassword(const PasswordOptions& options, Direction direction,
                             Console& console) {
  return PasswordFormsChecked(ObtainPasswordUtf8(options, direction, console));
}

PasswordForms PasswordFormsChecked(const SecretBytes& utf8, bool code_page) {
  try {
    PasswordForms password = PasswordFormsFromUtf8(utf8);
    // Refused before any work, as the legacy ciphers would refuse it.
    if (code_page) (void)password.CodePage();
    return password;
  } catch (const Error& e) {
    throw Failure(e.Message());
  }
}

void WarnOfUnusedCharacters(const PasswordForms& password,
                            const std::vector<const Algorithm*>& algorithms, Console& console) {
  std::set<const Algorithm*> warned;
  for (const Algorithm* a : algorithms) {
    // A limit of 0 means no limit; only longer passwords warn, e.g. limit 8 warns at length 10 but
    // not at length 8.
    if (a->password_limit == 0 || password.Length() <= a->password_limit) continue;
    // The set stops an algorithm listed more than once from warning twice.
    if (!warned.insert(a).second) continue;
    console.err << "encdec: warning: " << a->item << " uses only the first " << a->password_limit
                << " characters of a password; the rest does not count\n";
  }
}

}  // namespace encdec::cli
