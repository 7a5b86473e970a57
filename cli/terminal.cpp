#include "cli/terminal.h"

#include <bsd/readpassphrase.h>
#include <unistd.h>

#include <cstring>

namespace encdec::cli {
namespace {

// Longer than any password; a longer line is cut by the reader.
constexpr std::size_t kLineRoom = 8192;

}  // namespace

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

TypedSecret ReadSecretLine(const char* prompt) {
  TypedSecret typed;
  SecretBytes buffer(kLineRoom);
  char* line = ::readpassphrase(prompt, reinterpret_cast<char*>(buffer.data()), buffer.size(),
                                RPP_REQUIRE_TTY);
  if (line == nullptr) return typed;
  typed.terminal = true;
  typed.line.assign(buffer.begin(), buffer.begin() + std::strlen(line));
  return typed;
}

}  // namespace encdec::cli
