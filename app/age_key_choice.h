#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/toolkit.h"
#include "jobs/age_settings.h"
#include "text/password.h"

namespace encdec::app {

// The age keys chosen in the window for this session: recipients to encrypt
// to and identities to decrypt with, and the files they came from. A
// protected identity file asks for its passphrase through the window when a
// job first needs it.
class AgeKeyChoice {
 public:
  explicit AgeKeyChoice(Toolkit& toolkit) : toolkit_(toolkit) {}

  // Asks for a recipients (or identity) file and reads it; false when the
  // user cancelled or the file could not be used (the user was told why).
  bool Pick(bool recipients);
  void Forget();
  bool Any() const { return !recipients_.empty() || !identities_.empty(); }
  const std::filesystem::path& RecipientsFile() const { return recipients_file_; }

  // The age settings of the chosen keys, with the passphrase when one is
  // given (age encrypts to it only without recipients).
  AgeSettings SettingsFor(const PasswordForms& passphrase) const;
  // "age keys: encrypting to 2 recipients of 'keys.txt', decrypting with
  // 'me.key'"; empty while none are chosen.
  std::u16string Line() const;
  // What age uses, shown beside the password box at all times.
  std::u16string Indicator() const;
  // After a failure that names a passphrase, reads the identity file again so
  // that its passphrase is asked for again; true when it did.
  bool ReopenAfter(std::u16string_view failure);

 private:
  age::PassphraseSource PassphraseSource(const std::filesystem::path& file);

  Toolkit& toolkit_;
  std::vector<age::RecipientPtr> recipients_;
  std::vector<age::IdentityPtr> identities_;
  std::filesystem::path recipients_file_;
  std::filesystem::path identity_file_;
};

}  // namespace encdec::app
