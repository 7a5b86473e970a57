#include "io/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "error/error.h"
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

int OpenBeneathWithoutLinks(const std::filesystem::path& beneath, const std::filesystem::path& path,
                            int flags) {
  const std::filesystem::path relative = path.lexically_relative(beneath);
  if (relative.empty() || *relative.begin() == "..") {
    errno = EXDEV;
    return -1;
  }
  int folder = ::open(beneath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  // One call where the system has openat2: no link anywhere below the folder.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const long opened = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
  if (opened >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) {
    const int err = errno;
    ::close(folder);
    errno = err;
    return static_cast<int>(opened);
  }
  const std::filesystem::path last = relative.filename();
  for (const std::filesystem::path& name : relative.parent_path()) {
    if (name == ".") continue;
    const int next =
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(folder);
    if (next < 0) {
      errno = err;
      return -1;
    }
    folder = next;
  }
  const int fd = ::openat(folder, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  const int err = errno;
  ::close(folder);
  errno = err;
  return fd;
}

SourceFile::SourceFile(const std::filesystem::path& path, const std::filesystem::path& beneath)
    : path_(path) {
  // Without blocking, so that a FIFO with no writer is refused rather than waited on.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  fd_ = beneath.empty() ? ::open(path.c_str(), kFlags)
                        : OpenBeneathWithoutLinks(beneath, path, kFlags);
  if (fd_ < 0 && errno == ELOOP && !beneath.empty()) {
    throw FileAccessError("Cannot open " + Quoted(path) +
                          ": it became a symbolic link after the folder was read, and links "
                          "are not followed");
  }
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

std::vector<std::string> FolderNames(int fd, const std::filesystem::path& shown) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw FileError("Cannot read", shown, errno);
  DIR* folder = ::fdopendir(own);
  if (folder == nullptr) {
    const int err = errno;
    ::close(own);
    throw FileError("Cannot read", shown, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(folder);
  if (err != 0) throw FileError("Cannot read", shown, err);
  return names;
}

bool SourceExists(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace encdec
