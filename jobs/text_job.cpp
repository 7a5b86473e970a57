/*
 * Runs one text encryption or decryption through a cipher's string operations. The algorithm
 * overload makes a fresh cipher for the request and hands it to the cipher overload, which chooses
 * EncryptString or DecryptString by direction. The age path wraps the settings' recipients and
 * identities in a local cipher whose byte transform runs one age stream over the whole buffer, and
 * passes a default PasswordForms.
 */
#include "jobs/text_job.h"

#include <memory>

#include "formats/age/age_cipher.h"
#include "text/cipher_text.h"

namespace encdec {
namespace {

// age with chosen keys behind the text operations of every algorithm:
// encrypts to the recipients as ASCII armor, decrypts with the identities.
// The password plays no part.
class AgeKeysCipher final : public Cipher {
 public:
  explicit AgeKeysCipher(const AgeSettings& settings) : settings_(settings) {}

  std::string_view CipherWord() const override { return "age"; }
  PlainText PlainTextForm() const override { return PlainText::kUtf8; }

 protected:
  // No key is made here because age keys come from the settings, not the password.
  void MakeKey(PasswordView) override {}
  void TransformBytes(Bytes& buffer, PasswordView, Direction dir) override {
    std::unique_ptr<StreamTransform> stream;
    if (dir == Direction::kEncrypt) {
      stream = std::make_unique<age::Encryptor>(settings_.recipients, age::Armor::kArmored);
    } else {
      stream = std::make_unique<age::Decryptor>(settings_.identities);
    }
    age::TransformWhole(*stream, buffer);
  }

 private:
  // Held by reference, so the settings must outlive the cipher, as they do in RunAgeTextJob where
  // the cipher is local.
  const AgeSettings& settings_;
};

}  // namespace

std::u16string RunTextJob(Direction direction, const Algorithm& algorithm,
                          const std::u16string& text, const PasswordForms& password) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
  return RunTextJob(direction, *cipher, text, password);
}

std::u16string RunTextJob(Direction direction, Cipher& cipher, const std::u16string& text,
                          const PasswordForms& password) {
  return direction == Direction::kEncrypt ? EncryptString(cipher, text, password)
                                          : DecryptString(cipher, text, password);
}

std::u16string RunAgeTextJob(Direction direction, const AgeSettings& keys,
                             const std::u16string& text) {
  AgeKeysCipher cipher(keys);
  return RunTextJob(direction, cipher, text, PasswordForms());
}

}  // namespace encdec
