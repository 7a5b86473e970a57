#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace encdec {

// A file name as messages and the progress line show it: control characters
// (a newline, an escape sequence …), bidirectional formatting characters
// (U+202E …, each of their bytes) and bytes that are not UTF-8 become \xNN,
// so a name can neither break a line, steer the terminal nor reorder what is
// shown around it; a backslash
// becomes \\ so that the escape is not ambiguous.
std::string ShownName(std::string_view name);
inline std::string ShownName(const std::string& name) {
  return ShownName(std::string_view(name));
}
inline std::string ShownName(const char* name) {
  return ShownName(std::string_view(name));
}
inline std::string ShownName(const std::filesystem::path& path) {
  return ShownName(std::string_view(path.native()));
}

// A whole message, for a message that may quote what it read (a line of a
// keys file, a typed value): the same escapes, but line breaks and
// backslashes stay.
std::string ShownMessage(std::string_view message);

// The same in single quotes, as messages name files: 'notes.txt'.
std::string QuotedName(const std::filesystem::path& path);

}  // namespace encdec
