#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contract/bytes.h"
#include "contract/stream.h"
#include "secure/secret.h"

namespace encdec::testing {

// Runs a stream transform over input fed in pieces of piece bytes (all at
// once when 0) and returns its output. Output emitted before a throw is kept
// in *partial when given.
Bytes RunStream(StreamTransform& stream, std::span<const std::uint8_t> input, std::size_t piece = 0,
                Bytes* partial = nullptr);

Bytes ToBytes(std::string_view text);
inline Bytes BytesOf(std::string_view text) {
  return ToBytes(text);
}
SecretBytes ToSecret(std::string_view text);
std::string ToText(std::span<const std::uint8_t> bytes);
inline std::string TextOf(std::span<const std::uint8_t> bytes) {
  return ToText(bytes);
}
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace encdec::testing
