#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "secure/secret.h"

namespace encdec::age {

// Bech32 (BIP 173) without its 90-character limit, as age keys use it.
struct Bech32 {
  std::string hrp;  // the human-readable part, in the case it was written in
  SecretBytes data;
};

// The encoding of data under hrp, all lower case or all upper case. The checksum
// is always that of the lower-case text. Secret when data is.
SecretBytes Bech32Encode(std::string_view hrp, std::span<const std::uint8_t> data, bool upper);

// Decodes text; throws Error naming what is wrong (mixed case, a missing
// separator, a character outside the alphabet, a bad checksum, spare bits).
Bech32 Bech32Decode(std::string_view text);

}  // namespace encdec::age
