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

}  // namespace encdec::app
