#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cipher/cipher.h"
#include "secure/secret.h"

namespace encdec::age {

// age with a passphrase, behind the members every algorithm offers, for the
// window's list: the password is the passphrase (scrypt, age's default work
// factor). Byte operations (the window's text boxes) give and take the ASCII
// armor, printable so that a text box keeps it exactly; streams (files) give
// the binary form and take either. It reports no progress.
class AgeCipher final : public Cipher {
 public:
  // Sets the passphrase: the text as UTF-8 (any character, unlike the legacy
  // algorithms' code page).
  void Key(std::u16string_view New_Value) override;
  std::string_view CipherWord() const override { return "age"; }
  // Text in the window is UTF-8, as `age` reads and writes it.
  PlainText PlainTextForm() const override { return PlainText::kUtf8; }

 protected:
  void TransformBytes(Bytes& buffer, std::u16string_view password, Direction dir) override;
  std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size) override;

 private:
  const SecretBytes& Passphrase() const;

  SecretBytes passphrase_;
};

std::unique_ptr<Cipher> MakeAgeCipher();

// A passphrase typed as text, as AgeCipher keys itself with it: the text as
// UTF-8, in memory that is wiped.
SecretBytes PassphraseOf(std::u16string_view text);

}  // namespace encdec::age
