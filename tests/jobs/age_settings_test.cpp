// The one rule that turns a passphrase into age settings: it always decrypts,
// and encrypts only where no recipient is given, since age does not let a
// passphrase share a file with other recipients.
#include "jobs/age_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "formats/age/recipients/keys.h"

namespace encdec {
namespace {

// Copies the text's bytes into SecretBytes one char at a time.
SecretBytes Passphrase(const std::string& text) {
  return SecretBytes(text.begin(), text.end());
}

template <typename Kind, typename Pointers>
std::size_t CountOf(const Pointers& pointers) {
  // Counts elements whose pointee is a Kind or derived from it, so one helper serves both the
  // recipients and identities lists.
  return std::count_if(pointers.begin(), pointers.end(), [](const auto& pointer) {
    return dynamic_cast<const Kind*>(pointer.get()) != nullptr;
  });
}

TEST(AgeSettings, APassphraseEncryptsOnlyWhereNoRecipientIsGiven) {
  struct Case {
    const char* name;
    bool with_recipient;
    std::size_t scrypt_recipients;
  };
  // Each case states whether an X25519 recipient is added first and how many scrypt recipients
  // should then be present.
  for (const Case& c : {Case{"passphrase alone", false, 1}, Case{"beside a key", true, 0}}) {
    SCOPED_TRACE(c.name);
    AgeSettings settings;
    if (c.with_recipient) {
      settings.recipients.push_back(
          std::make_shared<age::X25519Recipient>(age::X25519Identity::Generate().ToRecipient()));
    }
    AddAgePassphrase(settings, Passphrase("correct horse"));
    EXPECT_EQ(CountOf<age::ScryptRecipient>(settings.recipients), c.scrypt_recipients);
    // One recipient either way: the scrypt recipient alone, or only the X25519 recipient when one
    // was given.
    EXPECT_EQ(settings.recipients.size(), 1u);
    EXPECT_EQ(CountOf<age::ScryptIdentity>(settings.identities), 1u);
  }
}

TEST(AgeSettings, NamedKeysAndAPassphraseFollowTheSameRule) {
  const std::string recipient = age::X25519Identity::Generate().ToRecipient().Encode();
  AgeOptions with_key;
  with_key.recipients.push_back(recipient);
  const SecretBytes passphrase = Passphrase("correct horse");

  const AgeSettings keyed = MakeAgeSettings(with_key, &passphrase);
  EXPECT_EQ(CountOf<age::ScryptRecipient>(keyed.recipients), 0u);
  EXPECT_EQ(CountOf<age::X25519Recipient>(keyed.recipients), 1u);
  EXPECT_EQ(CountOf<age::ScryptIdentity>(keyed.identities), 1u);

  const AgeSettings alone = MakeAgeSettings(AgeOptions{}, &passphrase);
  EXPECT_EQ(CountOf<age::ScryptRecipient>(alone.recipients), 1u);
  EXPECT_EQ(CountOf<age::ScryptIdentity>(alone.identities), 1u);

  // A null passphrase adds no scrypt identity; the keyed options alone still produce the X25519
  // recipient.
  const AgeSettings none = MakeAgeSettings(with_key, nullptr);
  EXPECT_EQ(CountOf<age::ScryptIdentity>(none.identities), 0u);
}

}  // namespace
}  // namespace encdec
