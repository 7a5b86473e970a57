#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/age/key_files.h"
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

// The recipients of a recipients file, as age -R reads it: "age1…" lines of
// every kind, SSH public keys, plugins' recipients. Lines skipped (SSH key
// types age does not encrypt to) are told to warn. Throws with a message that
// names the file and the line at fault.
std::vector<age::RecipientPtr> ReadRecipientsFile(const std::string& file,
                                                  const age::Warn& warn = {});

// The identities of an identity file, as age -i reads it: age-keygen's
// "AGE-SECRET-KEY-…" lines, an SSH private key (with its ".pub" beside it, a
// protected PEM key need not be opened to be named), or such a file protected
// with a passphrase, read into memory that is wiped. The passphrase is asked
// for only when a file is first tried with the key, or at once with
// open_protected_now.
// A protected one whose scrypt work factor is above max_work_factor is
// refused without being tried.
std::vector<age::IdentityPtr> ReadIdentityFile(const std::string& file,
                                               const age::PassphraseSource& passphrase = {},
                                               bool open_protected_now = false,
                                               int max_work_factor = MaxAgeWorkFactor());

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
