/*
 * Helpers for driving stream transforms and converting bytes. RunStream feeds a transform in
 * slices and collects what its sink receives. The rest convert between text and bytes, or hash
 * bytes to lowercase hexadecimal.
 */
#include "testing/streams.h"

#include <openssl/sha.h>

#include <algorithm>

namespace encdec::testing {

Bytes RunStream(StreamTransform& stream, std::span<const std::uint8_t> input, std::size_t piece,
                Bytes* partial) {
  Bytes out;
  const ByteSink sink = [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  try {
    // The max keeps the step above zero. For empty input the loop does not run, but Finish still
    // does. Ten bytes in pieces of 4 go in as 4, 4 and 2.
    if (piece == 0) piece = std::max<std::size_t>(input.size(), 1);
    for (std::size_t at = 0; at < input.size(); at += piece) {
      stream.Update(input.subspan(at, std::min(piece, input.size() - at)), sink);
    }
    stream.Finish(sink);
  } catch (...) {
    // Output collected before the throw is copied out, then the same exception goes on.
    if (partial != nullptr) *partial = out;
    throw;
  }
  return out;
}

Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

SecretBytes ToSecret(std::string_view text) {
  return SecretBytes(text.begin(), text.end());
}

std::string ToText(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    // High nibble first, giving 64 lowercase digits for the 32-byte digest.
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

}  // namespace encdec::testing
