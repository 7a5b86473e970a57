#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace encdec::app {

// A path as the window shows it: control characters, bidirectional
// formatting characters and bytes that are not UTF-8 escaped as \xNN.
std::u16string ShownFilePath(const std::filesystem::path& path);
// UTF-8 from messages and file names, escaped likewise.
std::u16string ShownText(std::string_view utf8);
// A file's name alone, as questions name it.
std::u16string ShownFileName(const std::filesystem::path& file);
// "1 file", "3 files".
std::u16string Counted(std::size_t n, std::u16string_view one, std::u16string_view several);

}  // namespace encdec::app
