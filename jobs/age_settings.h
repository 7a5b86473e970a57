#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/codec.h"
#include "secure/secret.h"

namespace encdec {

// The age keys a request names (the command line's -r, -R, -i, --plugin and --armor).
struct AgeOptions {
  std::vector<std::string> recipients;       // -r: age1… public keys
  std::vector<std::string> recipient_files;  // -R: files of them
  std::vector<std::string> identity_files;   // -i: files of AGE-SECRET-KEY-1… keys
  std::vector<std::string> plugins;          // --plugin: plugins whose default identity is used
  bool armor = false;
  // --max-work-factor: age files whose passphrase costs more are refused;
  // from 1 to MaxAgeWorkFactor(), which the caller checks.
  std::optional<int> max_work_factor;

  bool HasRecipients() const { return !recipients.empty() || !recipient_files.empty(); }
  bool HasIdentities() const { return !identity_files.empty() || !plugins.empty(); }
};

// How key files talk to the user: ask for the passphrase of a protected
// identity file or SSH key (prompt names the file), and warn of skipped lines.
struct KeyFilePrompts {
  std::function<SecretBytes(const std::string& prompt)> ask;
  std::function<void(const std::string& message)> warn;
  // Opens protected identity files at once (to list their keys) rather than
  // when a file is first tried with them.
  bool open_protected_now = false;
};

// The most scrypt work a passphrase may ask for (age's own limit), and the
// memory a work factor takes.
int MaxAgeWorkFactor();
std::uint64_t AgeWorkFactorMemory(int work_factor);
std::uint64_t AgeWorkFactorMemoryBudget();

// Adds a passphrase to age settings, the one rule for every front end: it
// decrypts files sealed to it (with at most max_work_factor of scrypt work),
// and encrypts to it only where no recipients are given, as age does not mix
// them.
void AddAgePassphrase(AgeSettings& settings, const SecretBytes& passphrase,
                      int max_work_factor = MaxAgeWorkFactor());

// What age jobs encrypt to and decrypt with: the recipients and identities the
// options name and, where given, a passphrase (for encryption only when there
// are no recipients, which age does not allow to be mixed).
AgeSettings MakeAgeSettings(const AgeOptions& options, const SecretBytes* passphrase,
                            const KeyFilePrompts& prompts = {});

}  // namespace encdec
