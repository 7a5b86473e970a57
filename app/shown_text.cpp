#include "app/shown_text.h"

#include <vector>

#include "error/error.h"
#include "text/codepage.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace {

// Bidirectional formatting characters reorder what follows them on screen:
// a name holding U+202E shows reversed, and so would the sentence around it.
bool IsBidiFormatting(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Those characters as their UTF-8 bytes, \xNN each, as the other escapes.
std::u16string EscapeBidiFormatting(std::u16string_view text) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string shown;
  shown.reserve(text.size());
  for (const char16_t c : text) {
    if (!IsBidiFormatting(c)) {
      shown += c;
      continue;
    }
    const std::vector<unsigned> bytes =
        c < 0x800 ? std::vector<unsigned>{0xC0u | (c >> 6), 0x80u | (c & 0x3Fu)}
                  : std::vector<unsigned>{0xE0u | (c >> 12), 0x80u | ((c >> 6) & 0x3Fu),
                                          0x80u | (c & 0x3Fu)};
    for (const unsigned byte : bytes) {
      shown += u"\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    }
  }
  return shown;
}

}  // namespace

// UTF-8 from messages and file names, with what could mislead the eye
// escaped as \xNN: control characters, bidirectional formatting characters
// and bytes that are not UTF-8 (a file name can hold any).
std::u16string ShownText(std::string_view utf8) {
  return EscapeBidiFormatting(Utf8ToUtf16(encdec::ShownMessage(utf8)));
}

std::u16string ShownFilePath(const std::filesystem::path& path) {
  return EscapeBidiFormatting(Utf8ToUtf16(ShownName(path)));
}

std::u16string ShownFileName(const std::filesystem::path& file) {
  return ShownFilePath(file.filename());
}

std::u16string Counted(std::size_t n, std::u16string_view one, std::u16string_view several) {
  return Utf8ToUtf16(std::to_string(n)) + u" " + std::u16string(n == 1 ? one : several);
}

}  // namespace encdec::app
