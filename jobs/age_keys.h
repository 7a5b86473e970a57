#pragma once

#include <string>
#include <vector>

#include "jobs/age_settings.h"
#include "secure/secret.h"

namespace encdec {

// A new age identity: the text of its identity file and the recipient that
// encrypts to it.
struct NewAgeKey {
  SecretBytes identity_file;
  std::string recipient;
};

// A new X25519 identity, or with post_quantum a hybrid ML-KEM-768 one.
NewAgeKey GenerateAgeKey(bool post_quantum);

// An identity file's text encrypted to a passphrase, armored: a protected
// identity file.
SecretBytes ProtectAgeKey(const SecretBytes& identity_file, SecretBytes passphrase);

// The recipients of the identities, in order: "age1…" for age's own keys,
// the public key line of an SSH key. Throws Error for an identity that has
// none to show (a plugin's).
std::vector<std::string> RecipientsOf(const AgeSettings& settings);

// Writes a secret key to a new file that only its owner may read, whatever
// the umask says; an existing file is kept and refused.
void WriteSecretKeyFile(const std::string& path, const SecretBytes& text);

}  // namespace encdec
