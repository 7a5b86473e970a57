#include "text/shown_name.h"

#include <cstdint>

#include "text/codepage.h"

namespace encdec {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t Utf8Length(std::string_view text) {
  std::size_t length = 0;
  const char32_t code = DecodeUtf8At(text, length);
  const bool control = code >= 0x80 && code < 0xA0;  // C1 controls steer terminals too
  return control ? 0 : length;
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
      take = 1;
      AppendEscaped(shown, byte);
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
