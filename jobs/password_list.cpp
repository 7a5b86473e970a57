/*
 * Reads a password list one byte at a time from a raw descriptor, one SecretBytes per line, and
 * closes the descriptor on every path out.
 */
#include "jobs/password_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "error/error.h"
#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// More than any password.
constexpr std::size_t kLongestLine = 64 * 1024;

}  // namespace

std::vector<SecretBytes> ReadPasswordList(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SystemError("Cannot open", QuotedName(file), errno);
  std::vector<SecretBytes> passwords;
  try {
    for (std::size_t number = 1;; ++number) {
      SecretBytes line;
      std::uint8_t byte = 0;
      bool ended = false;
      while (ReadSome(fd, {&byte, 1}, QuotedName(file)) == 1) {
        if (byte == '\n') {
          ended = true;
          break;
        }
        // The check comes before the push, so a line holds at most kLongestLine bytes, any
        // trailing CR included.
        if (line.size() == kLongestLine) {
          throw OwnError("line " + std::to_string(number) + " of " + QuotedName(file) +
                         " is too long for a password");
        }
        line.push_back(byte);
      }
      // A CRLF line loses its CR here, so a line of only CR is empty and refused below.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A last line without a newline still counts; only an empty, unterminated remainder, as
      // after a final newline, ends the list.
      if (!ended && line.empty()) break;  // the end of the file
      if (line.empty()) {
        throw OwnError("line " + std::to_string(number) + " of " + QuotedName(file) +
                       " is empty; a password list holds one password on each line");
      }
      passwords.push_back(std::move(line));
    }
    ::close(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (passwords.empty()) throw OwnError(QuotedName(file) + " holds no password");
  return passwords;
}

}  // namespace encdec
