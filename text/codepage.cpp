/*
 * Converts between UTF-16 text, the Windows-1252 single-byte code page and UTF-8. Bytes 80..9F go
 * through kHighControls, and every other byte is the character of the same value. The reverse
 * direction uses kWideToByte, which is built at compile time from the same table, so the two
 * directions agree. The UTF-8 side rests on NextCodePoint, EncodeUtf8 and DecodeUtf8At, which the
 * converters and the password code share.
 */
#include "text/codepage.h"

#include <array>
#include <cstdio>

#include "error/error.h"

namespace encdec {
namespace {

// Characters of bytes 80..9F; every other byte is the character of the same code.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Must stay the largest entry of kHighControls: kWideToByte is sized from it, and CharToAnsi
// refuses anything above it without a lookup.
constexpr char16_t kHighestMapped = 0x2122;  // the largest character in kHighControls

// The byte of each character from U+0100 up to kHighestMapped (0 for none:
// no such character maps to byte 0).
constexpr auto kWideToByte = [] {
  // Index ch - 0x100 covers U+0100 through kHighestMapped. The table starts zeroed, so an unlisted
  // character reads as having no byte.
  std::array<std::uint8_t, kHighestMapped - 0xFF> table{};
  for (int i = 0; i < 32; ++i) {
    // Entries at or below 0xFF stand for their own byte and are handled in CharToAnsi without the
    // table. Entry i goes to byte 0x80 + i, so index 0 gives byte 0x80.
    if (kHighControls[i] > 0xFF)
      table[kHighControls[i] - 0x100] = static_cast<std::uint8_t>(0x80 + i);
  }
  return table;
}();

std::string CodePointName(char32_t cp) {
  char name[16];
  // At least four hex digits: U+00E9 keeps its leading zeros, and a character beyond the BMP takes
  // five or six digits.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

}  // namespace

char16_t AnsiToChar(std::uint8_t byte) noexcept {
  // Only 80..9F differ from the identity mapping.
  return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : char16_t{byte};
}

int CharToAnsi(char16_t ch) noexcept {
  // ASCII and A0..FF map to the byte of the same value.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  if (ch <= 0x9F) {  // the five unassigned bytes stand for themselves
    return (ch == 0x81 || ch == 0x8D || ch == 0x8F || ch == 0x90 || ch == 0x9D) ? ch : -1;
  }
  // This also refuses every surrogate unit, so a character outside the BMP never gets a byte.
  if (ch > kHighestMapped) return -1;
  const std::uint8_t byte = kWideToByte[ch - 0x100];
  // Zero in the table means no byte. No character from U+0100 up maps to byte 0, so the test is
  // unambiguous.
  return byte ? byte : -1;
}

bool FitsCodePage(std::u16string_view text) noexcept {
  for (char16_t ch : text) {
    if (CharToAnsi(ch) < 0) return false;
  }
  return true;
}

Bytes ToAnsi(std::u16string_view text, std::string_view what) {
  // One byte per UTF-16 unit, filled in place.
  Bytes bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int b = CharToAnsi(text[i]);
    // Passing the rest of the text lets the error read a whole surrogate pair at the failing
    // point.
    if (b < 0) throw RefusedCharacterError(text.substr(i), what);
    bytes[i] = static_cast<std::uint8_t>(b);
  }
  return bytes;
}

Error RefusedCharacterError(std::u16string_view from, std::string_view what) {
  // A character beyond U+FFFF comes as two UTF-16 units: it is named whole.
  std::size_t length = 0;
  // length starts at 0 and NextCodePoint moves it past one or two units, so it ends as the
  // character's unit count.
  const char32_t code = NextCodePoint(from, length);
  // A surrogate has no UTF-8 form and would show as U+FFFD, so only its code is given.
  const std::string shown = IsSurrogate(code) ? "" : Utf16ToUtf8(from.substr(0, length)) + " ";
  return OwnError("The " + std::string(what) + " holds the character " + shown + "(" +
                      CodePointName(code) + "), which the Windows-1252 code page cannot represent",
                  ErrorKind::kRefused);
}

std::u16string FromAnsi(std::span<const std::uint8_t> bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = AnsiToChar(bytes[i]);
  return text;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // UTF-8 never yields more UTF-16 units than it has bytes, so this reserve is enough.
  out.reserve(utf8.size());
  DecodeUtf8(utf8, [&out](char16_t unit) { out.push_back(unit); });
  return out;
}

void DecodeUtf8(std::string_view utf8, const std::function<void(char16_t)>& emit) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 0;
    // Each sequence is checked whole. A malformed one throws, but units already emitted before it
    // stay emitted.
    char32_t code = DecodeUtf8At(utf8.substr(i), length);
    if (code == kNotUtf8) throw OwnError("The text is not valid UTF-8");
    // A character above the BMP splits into a pair. For U+1F600: minus 0x10000 gives 0xF600; its
    // top ten bits, 0x3D, give 0xD83D, and its low ten bits, 0x200, give 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (code >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(code));
    }
    i += length;
  }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    char32_t code = NextCodePoint(utf16, i);
    // A lone surrogate is replaced rather than refused, so a message can always be shown;
    // PassphraseBytes refuses it instead.
    if (IsSurrogate(code)) code = 0xFFFD;
    std::array<std::uint8_t, 4> bytes;
    out.append(reinterpret_cast<const char*>(bytes.data()), EncodeUtf8(code, bytes));
  }
  return out;
}

char32_t NextCodePoint(std::u16string_view text, std::size_t& at) noexcept {
  // at must be in range on entry.
  const char32_t unit = text[at++];
  if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 &&
      text[at] <= 0xDFFF) {
    // Example: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[at++]} - 0xDC00);
  }
  return unit;
}

std::size_t EncodeUtf8(char32_t code, std::span<std::uint8_t, 4> out) noexcept {
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  // Below 0x800 takes two bytes, below 0x10000 three, and anything higher four. The caller keeps
  // surrogates and values above U+10FFFF out.
  const std::size_t length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  static constexpr std::uint8_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Continuation bytes are filled from the end, six bits each, which leaves the highest bits for
  // the lead byte. For 0xE9: out[1] = 0xA9, code becomes 3, and out[0] = 0xC3.
  for (std::size_t k = length - 1; k > 0; --k, code >>= 6) {
    out[k] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  }
  out[0] = static_cast<std::uint8_t>(kLead[length] | code);
  return length;
}

char32_t DecodeUtf8At(std::string_view text, std::size_t& length) noexcept {
  length = 0;
  if (text.empty()) return kNotUtf8;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The number of leading one bits picks the number of continuation bytes. A continuation byte
  // (10xxxxxx), or a lead with five or more leading ones, gives 4, which is refused.
  const std::size_t extra = lead < 0x80         ? 0
                            : (lead >> 5) == 6  ? 1
                            : (lead >> 4) == 14 ? 2
                            : (lead >> 3) == 30 ? 3
                                                : 4;
  // extra >= size also catches a sequence cut off by the end of text.
  if (extra == 4 || extra >= text.size()) return kNotUtf8;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return kNotUtf8;
    code = code << 6 | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // Each length has a smallest code it may carry, so an overlong form such as C0 80, which yields
  // 0, is refused.
  if (code < kLeast[extra] || code > 0x10FFFF || IsSurrogate(code)) return kNotUtf8;
  // length stays 0 on every refusal, so a caller that steps by it must check the result first.
  length = extra + 1;
  return code;
}

}  // namespace encdec
