#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "cli/age_options.h"
#include "cli/console.h"

namespace encdec::cli {

// Where the password comes from, as typed; at most one is given, and without
// any it is asked for on the terminal.
struct PasswordOptions {
  std::optional<std::string> text;  // -p
  std::optional<std::string> file;  // --password-file
  std::optional<std::string> env;   // --password-env
  std::optional<int> fd;            // --password-fd
};

// The options of `encrypt` and `decrypt` as typed.
struct Request {
  Direction direction = Direction::kEncrypt;
  std::optional<std::string> algorithm;
  PasswordOptions password;
  AgeOptions age;
  std::optional<std::string> output;
  std::optional<std::string> text;
  bool quiet = false;
  bool recursive = false;
  bool follow_links = false;
  std::optional<unsigned> jobs;  // at a time; the number of cores when unset
  std::vector<std::string> files;
  // `convert`: legacy files decrypted and encrypted to age at once.
  bool convert = false;
  bool to_passphrase = false;  // --to-passphrase: the age passphrase is asked on the terminal
  PasswordOptions passphrase;  // --to-passphrase-file, --to-passphrase-env, --to-passphrase-fd
};

}  // namespace encdec::cli
