#include "text/shown_name.h"

#include <cstdint>

namespace encdec {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t Utf8Length(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool control = code >= 0x80 && code < 0xA0;  // C1 controls steer terminals too
  return code < least || code > 0x10FFFF || surrogate || control ? 0 : length;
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
