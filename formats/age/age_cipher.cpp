/*
 * Fits age passphrase encryption to the Cipher interface. MakeKey keeps the passphrase. Byte
 * buffers pass whole through an armored stream and files get a binary stream, both built by Stream
 * with age's default work factor to encrypt and the maximum to decrypt.
 */
#include "formats/age/age_cipher.h"

#include "error/error.h"
#include "formats/age/age.h"

namespace encdec::age {
namespace {

std::unique_ptr<StreamTransform> Stream(Direction dir, const SecretBytes& passphrase, Armor armor) {
  if (dir == Direction::kEncrypt) return EncryptWithPassphrase(passphrase, armor);
  return DecryptWithPassphrase(passphrase);
}

}  // namespace

void AgeCipher::MakeKey(PasswordView passphrase) {
  passphrase_ = SecretBytes(passphrase.begin(), passphrase.end());
}

const SecretBytes& AgeCipher::Passphrase() const {
  // An empty passphrase is refused here, when a transform is built, not when MakeKey stores it.
  if (passphrase_.empty()) {
    throw OwnError("age needs a passphrase: type one in the password box");
  }
  return passphrase_;
}

void AgeCipher::TransformBytes(Bytes& buffer, PasswordView password, Direction dir) {
  ApplyPassword(password);
  const std::unique_ptr<StreamTransform> stream = Stream(dir, Passphrase(), Armor::kArmored);
  TransformWhole(*stream, buffer);
}

std::unique_ptr<StreamTransform> AgeCipher::MakeStream(Direction dir, std::uint64_t) {
  return Stream(dir, Passphrase(), Armor::kBinary);
}

void TransformWhole(StreamTransform& stream, Bytes& buffer) {
  // Output collects in result, so if Update or Finish throws, buffer still holds its input.
  Bytes result;
  const ByteSink sink = [&result](std::span<const std::uint8_t> bytes) {
    result.insert(result.end(), bytes.begin(), bytes.end());
  };
  stream.Update(buffer, sink);
  stream.Finish(sink);
  SecureWipe(buffer.data(), buffer.size());
  buffer = std::move(result);
}

std::unique_ptr<Cipher> MakeAgeCipher() {
  return std::make_unique<AgeCipher>();
}

}  // namespace encdec::age
