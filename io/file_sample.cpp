#include "io/file_sample.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "error/error.h"
#include "io/fd.h"
#include "io/files.h"
#include "text/shown_name.h"

namespace encdec {

FileSample ReadFileSample(int fd, const std::filesystem::path& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SystemError("Cannot read", QuotedName(name), errno);
  if (!S_ISREG(st.st_mode)) {
    throw FileAccessError("Cannot read " + QuotedName(name) + ": it is not a regular file",
                          ErrorKind::kNotRegularFile);
  }
  FileSample sample;
  sample.size = static_cast<std::uint64_t>(st.st_size);
  sample.head.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(sample.size, kProbeHeadSize)));
  sample.tail.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(sample.size, kProbeTailSize)));
  ReadAt(fd, sample.head, 0, QuotedName(name));
  ReadAt(fd, sample.tail, sample.size - sample.tail.size(), QuotedName(name));
  // A descriptor of its own, so that the judge can read further into the
  // file while the sample lives, after the caller's is closed.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw SystemError("Cannot read", QuotedName(name), errno);
  const auto kept = std::shared_ptr<int>(new int(own), [](int* p) {
    ::close(*p);
    delete p;
  });
  sample.read_at = [kept, shown = QuotedName(name)](std::uint64_t offset,
                                                    std::span<std::uint8_t> into) {
    ReadAt(*kept, into, offset, shown);
  };
  return sample;
}

FileSample ReadFileSample(const std::filesystem::path& path, const std::filesystem::path& beneath) {
  // A source file, so that a FIFO or folder is refused without blocking.
  const SourceFile file(path, beneath);
  return ReadFileSample(file.Descriptor(), path);
}

}  // namespace encdec
