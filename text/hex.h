#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/bytes.h"

namespace encdec {

// Bytes as lower-case hexadecimal digits, two per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);

// The bytes of a text of hexadecimal digit pairs (either case); nullopt when
// the text is anything else.
std::optional<Bytes> FromHex(std::string_view hex);

}  // namespace encdec
