#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "jobs/age_settings.h"
#include "secure/secret.h"

namespace encdec::cli {

// Where the password comes from, as typed; at most one is given, and without
// any it is asked for on the terminal.
struct PasswordOptions {
  std::vector<SecretBytes> texts;   // -p, repeatable, kept in wiping memory from the parser on
  bool none = false;                // --no-password: the empty password, asked for by name
  std::vector<std::string> files;   // --password-file, repeatable likewise
  std::optional<std::string> list;  // --password-list: one password per line
  std::optional<std::string> env;   // --password-env
  std::optional<int> fd;            // --password-fd
  // How messages name the options: "--password" (-file, -env, -fd).
  std::string option_stem = "--password";
};

// The options of the age passphrase convert encrypts to.
inline PasswordOptions PassphraseOptions() {
  PasswordOptions options;
  options.option_stem = "--to-passphrase";
  return options;
}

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
  PasswordOptions passphrase = PassphraseOptions();  // --to-passphrase-file, -env, -fd

  // Trustworthy batches (decrypt and convert).
  bool accept_unverified = false;     // RC4 / Crypto API results nothing can show right
  bool dry_run = false;               // try and report, write nothing
  bool verify = false;                // decrypt each age result again and compare
  bool remove_source = false;         // remove a source once its result is verified
  std::optional<std::string> report;  // JSON Lines, one object per source
};

}  // namespace encdec::cli
