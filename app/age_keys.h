#pragma once

#include <filesystem>
#include <vector>

#include "cipher/cipher.h"
#include "formats/age/age.h"
#include "jobs/codec.h"

namespace encdec::app {

// The recipients of an age recipients file ("age1…" lines, as age -R reads).
// Throws with a message that names the file and the line at fault.
std::vector<age::RecipientPtr> ReadRecipientsFile(const std::filesystem::path& file);

// The identities of an age identity file ("AGE-SECRET-KEY-1…" lines, as
// age-keygen writes), read into memory that is wiped.
std::vector<age::IdentityPtr> ReadIdentityFile(const std::filesystem::path& file);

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
