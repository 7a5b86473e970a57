#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace encdec::testing {

struct ShellResult {
  int status = -1;     // exit status, or 128 + the signal that ended it
  std::string output;  // standard output and standard error, interleaved
};

// Runs a command line through /bin/sh, with standard input from /dev/null.
ShellResult RunShell(const std::string& command);

// A word the shell takes literally, whatever it holds.
std::string QuoteText(std::string_view text);
std::string Quote(const std::filesystem::path& path);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace encdec::testing
