#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <vector>

namespace encdec::app {

// Answers --help and --version (and -h, -V) before any window or display is
// needed, so that both work on a machine without a desktop. Returns the exit
// status when one of them was asked for, nullopt when the window should open.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out);

// The files named on the command line, made absolute, once Qt has taken its
// own options out of it. Any other option is ignored with a warning on
// warnings; after "--" every argument is a file.
std::vector<std::filesystem::path> FileArguments(int argc, const char* const* argv,
                                                 std::ostream& warnings);

}  // namespace encdec::app
