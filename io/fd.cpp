/*
 * Retries read, pread and write after EINTR unless ThrowIfInterrupted ends the work, loops over
 * short transfers, and turns other failures into SystemError messages naming the descriptor.
 */
#include "io/fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/interrupt.h"

namespace encdec {

Error SystemError(std::string_view action, std::string_view name, int err) {
  // A missing file, or a path through something that is not a folder, is reported as kNotFound;
  // every other errno is reported as kIo.
  const bool missing = err == ENOENT || err == ENOTDIR;
  return FileAccessError(std::string(action) + " " + std::string(name) + ": " + std::strerror(err),
                         missing ? ErrorKind::kNotFound : ErrorKind::kIo);
}

std::size_t ReadSome(int fd, std::span<std::uint8_t> out, std::string_view name) {
  for (;;) {
    const ssize_t got = ::read(fd, out.data(), out.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw SystemError("Cannot read", name, errno);
    ThrowIfInterrupted();
  }
}

std::size_t ReadFully(int fd, std::span<std::uint8_t> out, std::string_view name) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t got = ReadSome(fd, out.subspan(done), name);
    // Zero means the input ended, so a returned count below out.size() tells the caller the input
    // ran out early.
    if (got == 0) break;
    done += got;
  }
  return done;
}

void ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset, std::string_view name) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      ThrowIfInterrupted();
      continue;
    }
    if (got < 0) throw SystemError("Cannot read", name, errno);
    // If pread returns zero before out is full, the file ended sooner than the caller expected.
    if (got == 0) {
      throw FileAccessError("Cannot read " + std::string(name) + ": it shrank while it was read");
    }
    done += static_cast<std::size_t>(got);
  }
}

void WriteFully(int fd, std::span<const std::uint8_t> data, std::string_view name) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno != EINTR) throw SystemError("Cannot write", name, errno);
      ThrowIfInterrupted();
      continue;
    }
    // A short write moves past the bytes taken: 10 of 16 written leaves 6 for the next try.
    data = data.subspan(static_cast<std::size_t>(put));
  }
}

}  // namespace encdec
