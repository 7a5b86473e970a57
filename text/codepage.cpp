#include "text/codepage.h"

#include <array>
#include <cstdio>

#include "cipher/error.h"

namespace encdec {
namespace {

// Characters of bytes 80..9F; every other byte is the character of the same code.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char16_t kHighestMapped = 0x2122;  // the largest character in kHighControls

// The byte of each character from U+0100 up to kHighestMapped (0 for none:
// no such character maps to byte 0).
constexpr auto kWideToByte = [] {
  std::array<std::uint8_t, kHighestMapped - 0xFF> table{};
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] > 0xFF)
      table[kHighControls[i] - 0x100] = static_cast<std::uint8_t>(0x80 + i);
  }
  return table;
}();

std::string CodePointName(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

}  // namespace

char16_t AnsiToChar(std::uint8_t byte) noexcept {
  return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : char16_t{byte};
}

int CharToAnsi(char16_t ch) noexcept {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  if (ch <= 0x9F) {  // the five unassigned bytes stand for themselves
    return (ch == 0x81 || ch == 0x8D || ch == 0x8F || ch == 0x90 || ch == 0x9D) ? ch : -1;
  }
  if (ch > kHighestMapped) return -1;
  const std::uint8_t byte = kWideToByte[ch - 0x100];
  return byte ? byte : -1;
}

bool FitsCodePage(std::u16string_view text) noexcept {
  for (char16_t ch : text) {
    if (CharToAnsi(ch) < 0) return false;
  }
  return true;
}

Bytes ToAnsi(std::u16string_view text, std::string_view what) {
  Bytes bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int b = CharToAnsi(text[i]);
    if (b < 0) throw RefusedCharacterError(text.substr(i), what);
    bytes[i] = static_cast<std::uint8_t>(b);
  }
  return bytes;
}

Error RefusedCharacterError(std::u16string_view from, std::string_view what) {
  // A character beyond U+FFFF comes as two UTF-16 units: it is named whole.
  const bool pair = from.size() >= 2 && from[0] >= 0xD800 && from[0] <= 0xDBFF &&
                    from[1] >= 0xDC00 && from[1] <= 0xDFFF;
  const std::u16string_view character = from.substr(0, pair ? 2 : 1);
  const char32_t code =
      pair ? 0x10000 + ((char32_t{from[0]} - 0xD800) << 10) + (char32_t{from[1]} - 0xDC00)
           : char32_t{from[0]};
  const bool lone_surrogate = !pair && code >= 0xD800 && code <= 0xDFFF;
  const std::string shown = lone_surrogate ? "" : Utf16ToUtf8(character) + " ";
  return OwnError("The " + std::string(what) + " holds the character " + shown + "(" +
                  CodePointName(code) + "), which the Windows-1252 code page cannot represent");
}

std::u16string FromAnsi(std::span<const std::uint8_t> bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = AnsiToChar(bytes[i]);
  return text;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  DecodeUtf8(utf8, [&out](char16_t unit) { out.push_back(unit); });
  return out;
}

void DecodeUtf8(std::string_view utf8, const std::function<void(char16_t)>& emit) {
  auto bad = [] { return OwnError("The text is not valid UTF-8"); };
  for (std::size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = lead < 0x80         ? 0
                : (lead >> 5) == 6  ? 1
                : (lead >> 4) == 14 ? 2
                : (lead >> 3) == 30 ? 3
                                    : -1;
    if (extra < 0 || i + extra >= utf8.size()) throw bad();
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) throw bad();
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw bad();
    if (cp >= 0x10000) {
      cp -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace encdec
