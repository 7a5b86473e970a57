#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "contract/cipher.h"
#include "secure/secret.h"

namespace encdec::age {

// age with a passphrase, behind the members every algorithm offers, for the
// window's list: the password is the passphrase (scrypt, age's default work
// factor). Byte operations (the window's text boxes) give and take the ASCII
// armor, printable so that a text box keeps it exactly; streams (files) give
// the binary form and take either. It reports no progress.
class AgeCipher final : public Cipher {
 public:
  std::string_view CipherWord() const override { return "age"; }
  // Text in the window, and the passphrase, are UTF-8, as `age` reads and
  // writes them (any character, unlike the legacy algorithms' code page).
  PlainText PlainTextForm() const override { return PlainText::kUtf8; }

 protected:
  // Sets the passphrase, given as UTF-8.
  void MakeKey(PasswordView passphrase) override;
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;
  std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size) override;

 private:
  const SecretBytes& Passphrase() const;

  SecretBytes passphrase_;
};

std::unique_ptr<Cipher> MakeAgeCipher();

// Runs a whole buffer through an age stream, in place; the input is wiped.
void TransformWhole(StreamTransform& stream, Bytes& buffer);

}  // namespace encdec::age
