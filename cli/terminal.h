#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace encdec::cli {

bool IsTerminal(int fd);

// Writes the prompt to err and reads one line from the terminal on standard
// input with echo off; the terminal is restored even if a signal ends the
// program meanwhile. nullopt when the input ends before a line does.
std::optional<std::string> ReadSecretLine(std::ostream& err, const std::string& prompt);

}  // namespace encdec::cli
