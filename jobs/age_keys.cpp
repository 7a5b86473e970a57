/*
 * Makes new age keys, protects identity files with a passphrase, lists the recipients of loaded
 * identities, and writes secret key files. Key making and protection pass their bytes through the
 * age library. RecipientsOf reads each identity's recipient text and refuses any identity whose
 * text is empty.
 */
#include "jobs/age_keys.h"

#include <chrono>
#include <memory>

#include "formats/age/age.h"
#include "formats/age/recipients/keys.h"
#include "formats/age/recipients/pq_keys.h"
#include "io/destination.h"

namespace encdec {
namespace {

template <typename Identity>
NewAgeKey KeyOf(const Identity& identity) {
  // The identity file text records the current time.
  return {age::IdentityFileText(identity, std::chrono::system_clock::now()),
          identity.ToRecipient().Encode()};
}

}  // namespace

NewAgeKey GenerateAgeKey(bool post_quantum) {
  return post_quantum ? KeyOf(age::HybridIdentity::Generate())
                      : KeyOf(age::X25519Identity::Generate());
}

SecretBytes ProtectAgeKey(const SecretBytes& identity_file, SecretBytes passphrase) {
  const std::unique_ptr<age::Encryptor> encryptor =
      age::EncryptWithPassphrase(std::move(passphrase), age::Armor::kArmored);
  SecretBytes sealed;
  // Collects the encryptor's output as it comes, into memory held as secret bytes.
  const ByteSink collect = [&sealed](std::span<const std::uint8_t> bytes) {
    sealed.insert(sealed.end(), bytes.begin(), bytes.end());
  };
  // Update comes first; Finish then writes whatever the encryptor still holds.
  encryptor->Update(identity_file, collect);
  encryptor->Finish(collect);
  return sealed;
}

std::vector<std::string> RecipientsOf(const AgeSettings& settings) {
  std::vector<std::string> recipients;
  for (const age::IdentityPtr& identity : settings.identities) {
    std::string recipient = identity->RecipientText();
    // An empty recipient text means the identity has none to show.
    if (recipient.empty()) {
      throw OwnError(
          "An identity here has no recipient to print: a plugin's identity (AGE-PLUGIN-…) has "
          "the recipient its plugin printed when it made the key; a passphrase has none.");
    }
    recipients.push_back(std::move(recipient));
  }
  return recipients;
}

void WriteSecretKeyFile(const std::string& path, const SecretBytes& text) {
  Destination destination(path, 0600, Destination::Existing::kKeep);
  destination.Write(text);
  destination.Commit();
}

}  // namespace encdec
