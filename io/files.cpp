#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "cipher/error.h"
#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

std::string Quoted(const std::filesystem::path& path) {
  return QuotedName(path);
}

Error FileError(const std::string& what, const std::filesystem::path& path, int err) {
  return SystemError(what, Quoted(path), err);
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path) {
  // Without blocking, so that a FIFO with no writer is refused rather than waited on.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw FileError("Cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    throw FileError("Cannot read", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw FileAccessError("Cannot read " + Quoted(path) + ": it is not a regular file",
                          ErrorKind::kNotRegularFile);
  }
  if (::fcntl(fd_, F_SETFL, 0) != 0) {
    const int err = errno;
    ::close(fd_);
    throw FileError("Cannot read", path, err);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  mode_ = st.st_mode & 07777;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SourceFile::Read(std::span<std::uint8_t> out) {
  return ReadFully(fd_, out, Quoted(path_));
}

bool SourceExists(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace encdec
