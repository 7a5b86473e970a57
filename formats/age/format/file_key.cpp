/*
 * Wraps and unwraps the file key with ChaChaPoly under a caller's key and the all-zero nonce; the
 * sealed body is the encrypted file key followed by the tag.
 */
#include "formats/age/format/file_key.h"

namespace encdec::age {

std::array<std::uint8_t, kFileKeySize + kTagSize> WrapFileKey(
    std::span<const std::uint8_t, kKeySize> key, const FileKey& file_key) {
  ChaChaPoly aead;
  aead.SetKey(key);
  const std::array<std::uint8_t, kAeadNonceSize> zero_nonce{};
  std::array<std::uint8_t, kFileKeySize + kTagSize> body;
  aead.Seal(zero_nonce, file_key, body.data());
  return body;
}

std::optional<FileKey> UnwrapFileKey(std::span<const std::uint8_t, kKeySize> key,
                                     std::span<const std::uint8_t> body) {
  // A body of any other length is refused before decryption is tried.
  if (body.size() != kFileKeySize + kTagSize) return std::nullopt;
  ChaChaPoly aead;
  aead.SetKey(key);
  const std::array<std::uint8_t, kAeadNonceSize> zero_nonce{};
  FileKey file_key;
  if (!aead.Open(zero_nonce, body, file_key.data())) return std::nullopt;
  return file_key;
}

}  // namespace encdec::age
