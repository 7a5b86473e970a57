/*
 * Counts a regular file's bytes left to read: its fstat size less its lseek position; an empty
 * file yields nullopt too.
 */
#include "io/descriptors.h"

#include <sys/stat.h>
#include <unistd.h>

namespace encdec {

std::optional<std::uint64_t> RegularFileBytesLeft(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0 || position > st.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size - position);
}

}  // namespace encdec
