#pragma once

#include <filesystem>
#include <string>

namespace encdec::app {

// A path as the window shows it: control characters, bidirectional
// formatting characters and bytes that are not UTF-8 escaped as \xNN.
std::u16string ShownFilePath(const std::filesystem::path& path);

}  // namespace encdec::app
