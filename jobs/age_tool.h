#pragma once

// The engine side of age's own command line (encdec age, age-keygen): keys
// read from text as well as from files (age's "-" for standard input), the
// recipients of identities (age -e -i, -j), passphrases generated as age
// generates them, and the batchpass plugin's passphrase from the environment.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/age_settings.h"
#include "jobs/codec.h"
#include "secure/secret.h"

namespace encdec {

// The recipients of a recipients file's text (name goes into messages).
// Lines of SSH key types age does not encrypt to are skipped and told to warn.
std::vector<age::RecipientPtr> RecipientsFromText(const SecretBytes& text, const std::string& name,
                                                  const age::Warn& warn = {});

// The identities of an identity file's text, as ReadIdentityFile reads a
// file: a protected one asks passphrase when first needed, or at once with
// open_protected_now.
std::vector<age::IdentityPtr> IdentitiesFromText(const SecretBytes& text, const std::string& name,
                                                 const age::PassphraseSource& passphrase = {},
                                                 bool open_protected_now = false);

// The recipients that encrypt to identities (age -e -i): each one's own
// public key, or for a plugin's identity the plugin wrapping for it. Throws
// Error naming the file for an identity with neither.
std::vector<age::RecipientPtr> RecipientsOfIdentities(std::span<const age::IdentityPtr> identities,
                                                      const std::string& file);

// The data-less identity of the plugin age-plugin-NAME (age -j NAME), and the
// recipient that encrypts to it.
age::IdentityPtr PluginIdentity(const std::string& name);
age::RecipientPtr PluginIdentityRecipient(const std::string& name);

// The recipients of recipient texts (age -r), each of any kind age knows.
std::vector<age::RecipientPtr> ParseRecipients(const std::vector<std::string>& texts);

// Throws Error when the recipients may not share one file (a passphrase
// beside others, post-quantum beside classic): "incompatible recipients".
void CheckRecipientsCompatible(std::span<const age::RecipientPtr> recipients);

// age's scrypt work factor for a new passphrase (18).
int DefaultAgeWorkFactor();

// A passphrase recipient (encrypting with scrypt at 2^work_factor) and
// identity (decrypting with at most 2^max_work_factor); the identity's
// passphrase may be asked for only when a file turns out to need it.
age::RecipientPtr PassphraseRecipient(SecretBytes passphrase,
                                      int work_factor = DefaultAgeWorkFactor());
age::IdentityPtr PassphraseIdentity(std::function<SecretBytes()> ask,
                                    int max_work_factor = MaxAgeWorkFactor());

// The BIP-0039 English word list (2048 words).
std::span<const std::string_view> Bip39EnglishWords();

// A new passphrase as age generates one for an empty answer at its prompt:
// ten words of the BIP-0039 English list, each chosen uniformly with the
// system's random source, joined by hyphens.
SecretBytes GenerateAgePassphrase();

// What the batchpass plugin (age -j batchpass) reads from the environment:
// the passphrase from AGE_PASSPHRASE, or from the descriptor
// AGE_PASSPHRASE_FD names (trailing line ends removed); the scrypt work factor
// to encrypt with (AGE_PASSPHRASE_WORK_FACTOR, default 18) and the largest one
// to decrypt (AGE_PASSPHRASE_MAX_WORK_FACTOR, default age's own limit).
struct BatchPassphrase {
  SecretBytes passphrase;
  int work_factor = 0;
  int max_work_factor = 0;
};

// Reads it; getenv is the environment's lookup (std::getenv by default).
// Throws Error saying what is wrong: neither or both of the passphrase's
// variables set, a work factor out of range, an unreadable descriptor.
BatchPassphrase BatchPassphraseFromEnvironment(
    const std::function<const char*(const char*)>& getenv = {});

}  // namespace encdec
