#pragma once

#include <iosfwd>
#include <optional>

namespace encdec::app {

// Answers --help and --version (and -h, -V) before any window or display is
// needed, so that both work on a machine without a desktop. Returns the exit
// status when one of them was asked for, nullopt when the window should open.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out);

}  // namespace encdec::app
