#include "app/age_keys.h"

#include <memory>

#include "secure/secret.h"

namespace encdec::app {

void AgeKeysCipher::TransformBytes(Bytes& buffer, PasswordView, Direction dir) {
  std::unique_ptr<StreamTransform> stream;
  if (dir == Direction::kEncrypt) {
    stream = std::make_unique<age::Encryptor>(settings_.recipients, age::Armor::kArmored);
  } else {
    stream = std::make_unique<age::Decryptor>(settings_.identities);
  }
  Bytes result;
  const ByteSink sink = [&result](std::span<const std::uint8_t> bytes) {
    result.insert(result.end(), bytes.begin(), bytes.end());
  };
  stream->Update(buffer, sink);
  stream->Finish(sink);
  SecureWipe(buffer.data(), buffer.size());
  buffer = std::move(result);
}

}  // namespace encdec::app
