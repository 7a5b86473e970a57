#include "ciphers/cryptoapi/codepage_tables.h"

#include <algorithm>

#include "cipher/codepage.h"

namespace encdec {

CodePageTables::CodePageTables() {
  byte_of_char_.fill(kNoByte);
  for (int b = 0; b < 256; ++b) {
    const char16_t ch = AnsiToChar(static_cast<std::uint8_t>(b));
    char_of_byte_[b] = ch;
    byte_of_char_[ch] = static_cast<std::uint16_t>(b);
  }
}

const CodePageTables& CodePageTables::Instance() {
  static const CodePageTables tables;
  return tables;
}

std::u16string CodePageTables::ToText(std::span<const std::uint8_t> bytes) const {
  // Filled piece by piece from a small buffer, so the text's memory is written once.
  constexpr std::size_t kPiece = 512;
  std::array<char16_t, kPiece> piece;
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    for (std::size_t i = 0; i < n; ++i) piece[i] = char_of_byte_[bytes[at + i]];
    text.append(piece.data(), n);
  }
  return text;
}

void CodePageTables::ToBytes(std::u16string_view text, std::span<std::uint8_t> out,
                             std::string_view what) const {
  std::uint16_t missing = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint16_t b = byte_of_char_[text[i]];
    missing |= b;
    out[i] = static_cast<std::uint8_t>(b);
  }
  // The reference conversion raises the code page's error naming the character.
  if (missing & kNoByte) std::ranges::copy(ToAnsi(text, what), out.begin());
}

}  // namespace encdec
