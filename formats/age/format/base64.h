#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/bytes.h"

namespace encdec::age {

// Standard base64 (RFC 4648, section 4). The header uses it without padding,
// the armor with padding; decoding accepts only the canonical form of each.
enum class Padding { kNone, kPadded };

std::size_t Base64EncodedSize(std::size_t size, Padding padding);

// Writes the encoding of data to out (Base64EncodedSize bytes).
void EncodeBase64Into(std::span<const std::uint8_t> data, char* out, Padding padding);
std::string EncodeBase64(std::span<const std::uint8_t> data, Padding padding = Padding::kNone);

// Decodes text into out, which has room for text.size() / 4 * 3 + 2 bytes;
// the decoded size, or nullopt when text is not canonical base64: a character
// outside the alphabet, padding that is missing, misplaced or not wanted, or
// nonzero bits in the unused end of the last character.
std::optional<std::size_t> DecodeBase64Into(std::string_view text, std::uint8_t* out,
                                            Padding padding);
std::optional<Bytes> DecodeBase64(std::string_view text, Padding padding = Padding::kNone);

}  // namespace encdec::age
