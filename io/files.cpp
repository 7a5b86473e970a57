/*
 * Opens source files and job folders so that a symbolic link put in place after a folder walk is
 * refused rather than followed, and turns each failure into an Error that names the path.
 * OpenBeneathWithoutLinks tries openat2, resolving beneath the folder with no links, and falls
 * back to opening one name at a time with O_NOFOLLOW. SourceFile opens without blocking, then
 * Check confirms a regular file, restores blocking reads and records its size and mode. JobFolder
 * holds one folder descriptor that Stat and RemoveIfSame act through by name, and FolderNames
 * lists a folder through a duplicate of a descriptor.
 */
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
  // An empty result (paths that cannot be related, such as one absolute and one relative) or one
  // that climbs out with .. means path is not inside beneath, so it is refused with EXDEV.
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
  // Only ENOSYS, EPERM or EINVAL lead to the name-by-name walk below; any other outcome, success
  // or failure, is final. errno is saved around close, which may change it.
  if (opened >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) {
    const int err = errno;
    ::close(folder);
    errno = err;
    return static_cast<int>(opened);
  }
  const std::filesystem::path last = relative.filename();
  // Each folder on the way is opened from the one before it and that one is closed. For example,
  // "x/y/f" opens x, then y from x, then f from y with the caller's flags.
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
  // With beneath given, ELOOP means a link was met on the way, and that gets its own message.
  if (fd_ < 0 && errno == ELOOP && !beneath.empty()) {
    throw FileAccessError("Cannot open " + Quoted(path) +
                          ": it became a symbolic link after the folder was read, and links "
                          "are not followed");
  }
  if (fd_ < 0) throw FileError("Cannot open", path, errno);
  Check();
}

SourceFile::SourceFile(int folder_fd, const std::filesystem::path& path) : path_(path) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  // Only the last name of path is opened in folder_fd; the rest of path serves messages alone.
  fd_ = ::openat(folder_fd, path.filename().c_str(), kFlags);
  if (fd_ < 0 && errno == ELOOP) {
    throw FileAccessError("Cannot open " + Quoted(path) +
                          ": it is a symbolic link, and links are not followed here");
  }
  if (fd_ < 0) throw FileError("Cannot open", path, errno);
  Check();
}

// On each failure fd_ is closed and set to -1 before throwing, because a destructor does not run
// for a constructor that throws.
void SourceFile::Check() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw FileError("Cannot read", path_, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw FileAccessError("Cannot read " + Quoted(path_) + ": it is not a regular file",
                          ErrorKind::kNotRegularFile);
  }
  // Clearing the status flags drops O_NONBLOCK, so later reads wait for data as usual.
  if (::fcntl(fd_, F_SETFL, 0) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw FileError("Cannot read", path_, err);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  mode_ = st.st_mode & 07777;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SourceFile::Read(std::span<std::uint8_t> out) {
  return ReadFully(fd_, out, Quoted(path_));
}

std::vector<std::string> FolderNames(int fd, const std::filesystem::path& shown) {
  // closedir closes the descriptor that fdopendir was given, so listing from a duplicate leaves
  // the caller's fd open.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw FileError("Cannot read", shown, errno);
  DIR* folder = ::fdopendir(own);
  if (folder == nullptr) {
    const int err = errno;
    ::close(own);
    throw FileError("Cannot read", shown, err);
  }
  std::vector<std::string> names;
  // errno is reset before each readdir, so a null return with errno still 0 means the end of the
  // folder and any other value means a read error.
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

JobFolder::JobFolder(const std::filesystem::path& folder, const std::filesystem::path& beneath)
    : shown_(folder.empty() ? std::filesystem::path(".") : folder) {
  // A folder that may be written in but not read (a drop box) is opened as a
  // path alone: everything but flushing it works through that.
  for (const int flags : {O_RDONLY | O_DIRECTORY, O_PATH | O_DIRECTORY}) {
    // The walk's root is opened by its own path, and any folder below it through
    // OpenBeneathWithoutLinks. The O_PATH attempt runs only when the readable open fails with
    // EACCES.
    fd_ = beneath.empty() ? ::open(shown_.c_str(), flags | O_CLOEXEC)
                          : (shown_ == beneath ? ::open(beneath.c_str(), flags | O_CLOEXEC)
                                               : OpenBeneathWithoutLinks(beneath, shown_, flags));
    flushable_ = (flags & O_PATH) == 0;
    if (fd_ >= 0 || errno != EACCES) break;
  }
  if (fd_ < 0 && errno == ELOOP) {
    throw FileAccessError("Cannot open the folder " + Quoted(shown_) +
                          ": it became a symbolic link after it was walked, and links are not "
                          "followed");
  }
  if (fd_ < 0) throw FileError("Cannot open the folder", shown_, errno);
}

JobFolder::~JobFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool JobFolder::Stat(const std::filesystem::path& name, struct stat& st) const {
  if (::fstatat(fd_, name.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  throw FileError("Cannot read", shown_ / name.filename(), errno);
}

void JobFolder::RemoveIfSame(const std::filesystem::path& name, const struct stat& st,
                             const std::filesystem::path& shown) const {
  struct stat now {};
  // Device and inode must both match. A file of the same name put there since the conversion has a
  // different inode, so it is kept and an error is thrown.
  if (!Stat(name, now) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    throw FileAccessError("Cannot remove " + Quoted(shown) +
                          ": it is no longer the file that was converted; it is kept");
  }
  if (::unlinkat(fd_, name.filename().c_str(), 0) != 0)
    throw FileError("Cannot remove", shown, errno);
  // The fsync of the folder makes the unlink durable. It is skipped for a folder opened as a path
  // alone.
  if (flushable_ && ::fsync(fd_) != 0) throw FileError("Cannot sync the folder of", shown, errno);
}

bool SourceExists(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace encdec
