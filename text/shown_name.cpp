#include "text/shown_name.h"

#include <algorithm>
#include <cstdint>

#include "text/codepage.h"

namespace encdec {
namespace {

// Bidirectional formatting characters reorder what follows them on screen:
// a name holding U+202E shows reversed, and so would the line around it.
bool IsBidiFormatting(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of text that may
// be shown as it is, or 0 (none there, or one to escape byte by byte).
std::size_t Utf8Length(std::string_view text) {
  std::size_t length = 0;
  const char32_t code = DecodeUtf8At(text, length);
  const bool control = code >= 0x80 && code < 0xA0;  // C1 controls steer terminals too
  return control || IsBidiFormatting(code) ? 0 : length;
}

void AppendEscaped(std::string& out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

// Escapes what could steer a terminal; a message keeps its line breaks and
// its backslashes (the names in it are escaped already).
std::string Escaped(std::string_view name, bool message) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    const auto byte = static_cast<std::uint8_t>(name[0]);
    std::size_t take = 1;
    if (byte == '\\' && !message) {
      shown += "\\\\";
    } else if (byte == '\n' && message) {
      shown += '\n';
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(shown, byte);
    } else if (byte < 0x80) {
      shown += static_cast<char>(byte);
    } else if ((take = Utf8Length(name)) > 0) {
      shown.append(name.substr(0, take));
    } else {
      // Each byte of what may not be shown: a C1 control's or a bidirectional
      // formatting character's two or three, or one that is not UTF-8.
      std::size_t length = 0;
      (void)DecodeUtf8At(name, length);
      take = std::max<std::size_t>(length, 1);
      for (std::size_t i = 0; i < take; ++i)
        AppendEscaped(shown, static_cast<std::uint8_t>(name[i]));
    }
    name.remove_prefix(take);
  }
  return shown;
}

}  // namespace

std::string ShownName(std::string_view name) {
  return Escaped(name, false);
}

std::string ShownMessage(std::string_view message) {
  return Escaped(message, true);
}

std::string QuotedName(const std::filesystem::path& path) {
  std::string quoted = "'";
  quoted.append(ShownName(path)).push_back('\'');
  return quoted;
}

}  // namespace encdec
