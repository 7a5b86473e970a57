#pragma once

// Recipients and identities as people write them: one key of any type age
// knows (chosen by its prefix), and the files that list them.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/age/recipients/keys.h"

namespace encdec::age {

// One recipient, of the type its prefix names: "age1…", "ssh-ed25519 …",
// "ssh-rsa …", "age1pq1…", "age1tag1…", "age1tagpq1…", "age1NAME1…" (a plugin's). Throws Error
// saying what is wrong.
std::unique_ptr<Recipient> ParseRecipient(std::string_view text);

// One identity line: "AGE-SECRET-KEY-1…", "AGE-SECRET-KEY-PQ-1…" or
// "AGE-PLUGIN-NAME-1…".
std::unique_ptr<Identity> ParseIdentity(std::string_view text);

// What reading an identity file may need besides its text.
struct IdentityFileContext {
  // Asks for the passphrase of a protected identity file or SSH key.
  PassphraseSource passphrase;
  // The text of an SSH key's ".pub" file, where there is one: names the key a
  // protected PEM key is for without asking for its passphrase.
  std::optional<std::string> public_key_line;
  // A protected identity file is opened when a file's stanzas are first
  // tried with it (and not at all when another identity opens the file), as
  // age does; true opens it at once, for listing its keys.
  bool open_protected_now = false;
  // The costliest scrypt work factor a protected identity file may ask for
  // (--max-work-factor); a costlier one is refused without being tried.
  int max_work_factor = kMaxScryptWorkFactor;
};

// The identities of an identity file: as age-keygen writes it ("#" comment
// lines, blank lines, one "AGE-SECRET-KEY-1…" or "AGE-PLUGIN-…" key per line;
// CRLF line ends accepted); an OpenSSH private key (ssh-ed25519, ssh-rsa, also
// PEM RSA); or such a file encrypted with a passphrase to age (binary or
// armored), which is asked for and decrypted in memory when first needed. name (the file's
// name) goes into messages. Throws Error naming the line at fault, or when
// there is no key at all.
std::vector<std::unique_ptr<Identity>> ParseIdentityFile(std::string_view text,
                                                         std::string_view name,
                                                         const IdentityFileContext& context = {});

// Told of lines a recipients file holds that are skipped (SSH keys of types
// age does not encrypt to).
using Warn = std::function<void(const std::string& message)>;

// The recipients of a recipients file: "#" comment lines, blank lines, one
// recipient per line (age1…, an SSH public key, a plugin's). Lines of other
// SSH key types (as a https://github.com/USER.keys list holds) are skipped
// with a warning.
std::vector<std::unique_ptr<Recipient>> ParseRecipientsFile(std::string_view text,
                                                            std::string_view name,
                                                            const Warn& warn = {});

}  // namespace encdec::age
