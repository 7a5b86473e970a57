#pragma once

#include <filesystem>

namespace encdec::app {

// Whether the file dialog may start in this folder next time: a folder of a
// pseudo file system (/proc, /sys, /dev and the like) is not, as its files
// are no documents and reading some of them blocks.
bool IsRememberableFolder(const std::filesystem::path& folder);

// The folder the file dialog starts in: the remembered one when it is still
// a rememberable folder, else the working folder, else the home folder.
std::filesystem::path StartFolder(const std::filesystem::path& remembered);

}  // namespace encdec::app
