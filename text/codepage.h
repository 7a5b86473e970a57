#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "contract/bytes.h"
#include "error/error.h"

namespace encdec {

// The fixed single-byte code page texts pass through on their way to bytes:
// Windows-1252, with its five unassigned bytes (81, 8D, 8F, 90, 9D) mapped to the
// characters of the same code, so every byte value maps to one character and back.
char16_t AnsiToChar(std::uint8_t byte) noexcept;

// The byte of a character, or -1 when the code page has no byte for it.
int CharToAnsi(char16_t ch) noexcept;

// Whether the code page has a byte for every character of text.
bool FitsCodePage(std::u16string_view text) noexcept;

// Text to bytes. A character the code page cannot represent is refused with an
// error naming it (what = "text" or "password" for the message), never replaced.
Bytes ToAnsi(std::u16string_view text, std::string_view what = "text");

// The refusal of the first character of from: "The password holds the
// character 😀 (U+1F600), which the Windows-1252 code page cannot represent".
Error RefusedCharacterError(std::u16string_view from, std::string_view what);

// Bytes to text; every byte becomes one character.
std::u16string FromAnsi(std::span<const std::uint8_t> bytes);

// UTF-8 and UTF-16 for the command line, messages and the window. Malformed
// input is refused with an error.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The UTF-16 units of UTF-8 text, one by one (for memory that must be wiped).
void DecodeUtf8(std::string_view utf8, const std::function<void(char16_t)>& emit);
// A lone surrogate, which has no UTF-8 form, becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The pieces every conversion between the two is made of.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
constexpr bool IsSurrogate(char32_t code) noexcept {
  return code >= 0xD800 && code <= 0xDFFF;
}
// The character at text[at] (a surrogate pair read whole), moving at past it;
// a lone surrogate comes back as itself.
char32_t NextCodePoint(std::u16string_view text, std::size_t& at) noexcept;
// The UTF-8 bytes of a character that is not a surrogate, into out; returns
// how many (1 to 4).
std::size_t EncodeUtf8(char32_t code, std::span<std::uint8_t, 4> out) noexcept;
// The well-formed UTF-8 sequence at the start of text: its character, and its
// length in length; kNotUtf8 (length 0) when it is not one (overlong forms,
// surrogates and values above U+10FFFF included).
char32_t DecodeUtf8At(std::string_view text, std::size_t& length) noexcept;

}  // namespace encdec
