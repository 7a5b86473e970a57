#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cipher/bytes.h"

namespace encdec {

// The code page as two lookup tables, built once from its character mapping,
// so that converting a large buffer costs one table load per character. The
// results and errors are those of ToAnsi and FromAnsi.
class CodePageTables {
 public:
  static const CodePageTables& Instance();

  std::u16string ToText(std::span<const std::uint8_t> bytes) const;
  // Writes the bytes of text into out, which has text.size() bytes.
  void ToBytes(std::u16string_view text, std::span<std::uint8_t> out,
               std::string_view what = "text") const;

 private:
  CodePageTables();

  static constexpr std::uint16_t kNoByte = 0x100;  // a character the code page lacks

  std::array<char16_t, 256> char_of_byte_{};
  std::array<std::uint16_t, 65536> byte_of_char_{};
};

}  // namespace encdec
