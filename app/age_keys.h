#pragma once

#include "contract/cipher.h"
#include "formats/age/age.h"
#include "jobs/codec.h"

namespace encdec::app {

// age with chosen keys behind the text operations of every algorithm:
// encrypts to the recipients as ASCII armor, decrypts with the identities.
// Text is UTF-8, as age reads and writes it; the password plays no part.
class AgeKeysCipher final : public Cipher {
 public:
  explicit AgeKeysCipher(AgeSettings settings) : settings_(std::move(settings)) {}

  std::string_view CipherWord() const override { return "age"; }
  PlainText PlainTextForm() const override { return PlainText::kUtf8; }

 protected:
  void MakeKey(PasswordView) override {}
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;

 private:
  AgeSettings settings_;
};

}  // namespace encdec::app
