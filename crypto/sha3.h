#pragma once

// SHA3-256, SHA3-512, SHAKE128 and SHAKE256 (FIPS 202) on OpenSSL, over the
// concatenation of several byte strings, as ML-KEM and the hybrid KEMs use them.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace encdec::crypto {

using ByteStrings = std::initializer_list<std::span<const std::uint8_t>>;

void Sha3_256(ByteStrings input, std::span<std::uint8_t, 32> out);
void Sha3_512(ByteStrings input, std::span<std::uint8_t, 64> out);
// The first out.size() bytes of the extendable output.
void Shake128(ByteStrings input, std::span<std::uint8_t> out);
void Shake256(ByteStrings input, std::span<std::uint8_t> out);

}  // namespace encdec::crypto
