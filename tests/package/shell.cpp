/*
 * Runs a command line through the shell that popen starts and collects everything it prints. It
 * also builds single-quoted shell words and reads whole files for the package tests. RunShell
 * reads the pipe to its end before calling pclose, so the status is known only after all output
 * has arrived.
 */
#include "tests/package/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace encdec::testing {

ShellResult RunShell(const std::string& command) {
  // exec applies the redirections to the shell itself, so every command on the line reads nothing
  // and writes its errors into the pipe.
  const std::string line = "exec </dev/null 2>&1; " + command;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  ShellResult result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A run ended by signal 9, for example, gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

std::string QuoteText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Each quote closes the word, adds an escaped quote and reopens it: "it's" becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Quote(const std::filesystem::path& path) {
  return QuoteText(path.native());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace encdec::testing
