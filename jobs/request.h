#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "jobs/age_settings.h"

namespace encdec {

// A request that cannot be carried out as written (the command line's exit
// status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request refused for what the process's surroundings cannot give, not for
// how it was written (the command line's exit status 1).
class RequestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a password is read from, as far as the plan must know: a descriptor
// or files that may be the very standard input the data comes from.
struct PasswordSource {
  std::string option_stem = "--password";  // how messages name the options
  std::optional<int> fd;
  std::vector<std::string> files;
};

// What a front end asks of the engine for files and folders, as plain data:
// the command line fills it from its options, the window from what the user
// chose.
struct JobRequest {
  Direction direction = Direction::kEncrypt;
  // Legacy files decrypted and encrypted to age at once.
  bool convert = false;
  // The algorithm chosen; null: each file's is told from its name or content.
  const Algorithm* algorithm = nullptr;
  // A file whose name carries an algorithm is read as that, the chosen one
  // only where the name says nothing, and one whose name says age is
  // converted already and skipped (the window's list is such a default);
  // otherwise the chosen algorithm is every file's (-a).
  bool names_first = false;
  // Files and folders; "-" is standard input, and no file at all is too.
  std::vector<std::filesystem::path> files;
  std::optional<std::string> output;  // -o: a single FILE's result, "-" standard output
  bool recursive = false;             // folders are walked to their files at any depth
  bool follow_links = false;
  // A job whose destination exists and must be kept (it may be the original)
  // is refused while planning rather than failing when it runs.
  bool refuse_kept_destinations = false;

  AgeOptions age;
  bool password_given = false;    // a legacy password or age passphrase is given, not asked
  bool passphrase_given = false;  // convert: the age passphrase to encrypt to is
  std::vector<PasswordSource> password_sources;

  // Trustworthy batches (decrypt and convert).
  bool accept_unverified = false;     // RC4 / Crypto API results nothing can show right
  bool dry_run = false;               // try and report, write nothing
  bool verify = false;                // decrypt each age result again and compare
  bool remove_source = false;         // remove a source once its result is verified
  std::optional<std::string> report;  // JSON Lines, one object per source
};

}  // namespace encdec
