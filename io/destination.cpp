#include "io/destination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

#include "cipher/error.h"
#include "io/fd.h"
#include "io/interrupt.h"
#include "io/sync_group.h"
#include "secure/random.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the system's own limit on links in a path

Error WriteError(const fs::path& shown, const std::string& why) {
  return FileAccessError("Cannot write " + QuotedName(shown) + ": " + why);
}

Error ExistsError(const fs::path& shown) {
  return WriteError(shown, "it exists already and is kept; name another destination with -o");
}

// A link in a process's table of open descriptors (/dev/stdout is one): what
// it names is an open file, pipe or terminal, to be written into as it is.
bool IsDescriptorLink(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (folder == "/dev/fd") return true;
  if (folder.filename() != "fd") return false;
  const fs::path process = folder.parent_path();
  return process.parent_path() == "/proc";
}

// The file a name stands for once its links are followed, and how to write it.
struct Target {
  fs::path path;
  bool in_place = false;
  bool exists = false;
  struct stat st {};  // of an existing file
};

Target Resolve(const fs::path& given, Destination::Links links) {
  fs::path path = given;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) throw SystemError("Cannot write", QuotedName(given), errno);
      if (path != given) {
        throw WriteError(given, "it is a link to " + QuotedName(path) + ", which does not exist");
      }
      return {path, false, false};
    }
    if (S_ISLNK(st.st_mode)) {
      if (IsDescriptorLink(path)) return {path, true, true, st};
      if (links == Destination::Links::kRefuse) {
        throw WriteError(given,
                         "it is a symbolic link, and a result is written through a link only "
                         "when the link is named as its destination");
      }
      std::error_code error;
      const fs::path next = fs::read_symlink(path, error);
      if (error) throw SystemError("Cannot write", QuotedName(given), error.value());
      path = next.is_absolute() ? next : path.parent_path() / next;
      continue;
    }
    if (S_ISDIR(st.st_mode)) throw WriteError(given, "it is a folder");
    if (!S_ISREG(st.st_mode)) return {path, true, true, st};
    if ((st.st_mode & 0222) == 0) {
      throw FileAccessError("Cannot replace " + QuotedName(given) + ": the file is read-only");
    }
    return {path, false, true, st};
  }
  throw SystemError("Cannot write", QuotedName(given), ELOOP);
}

// Six letters for a temporary name that no other file is likely to have.
std::string TemporaryName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, 6> random{};
  FillRandom(random);
  std::string name = kTemporaryPrefix;
  for (std::uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

std::atomic<bool> named_temporaries{false};

bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Holds back the signals that stop the program for as long as it lives, so
// that the two steps that put a result in place are not parted by them.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void Destination::UseNamedTemporaries(bool named) {
  named_temporaries = named;
}

mode_t ProcessUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Umask:"))
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Without /proc the mask can only be read by setting it; this happens
    // once, before any other thread could create a file.
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

mode_t ResultMode(mode_t source_mode) {
  return source_mode & 0777 & ~ProcessUmask();
}

Destination::Destination(const fs::path& path, mode_t mode, Existing existing, Links links)
    : shown_(path), mode_(mode), existing_(existing) {
  const Target target = Resolve(path, links);
  if (existing == Existing::kKeep && target.exists) throw ExistsError(path);
  target_ = target.path;
  if (target.exists && !target.in_place) {
    mode_ = target.st.st_mode & 0777;
    owner_.emplace(target.st.st_uid, target.st.st_gid);
  }
  if (target.in_place) {
    OpenInPlace(target.path);
  } else {
    OpenUnnamed(target.path);
  }
}

Destination::~Destination() {
  if (fd_ >= 0) ::close(fd_);
  // A named temporary file exists only where the system has no unnamed ones.
  // Nothing can be reported from here; the name is short and marked as ours.
  if (!committed_ && !named_temp_.empty()) (void)::unlinkat(folder_fd_, named_temp_.c_str(), 0);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void Destination::OpenInPlace(const fs::path& target) {
  in_place_ = true;
  for (;;) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0) return;
    if (errno != EINTR) throw SystemError("Cannot write", QuotedName(shown_), errno);
    ThrowIfInterrupted();
  }
}

void Destination::OpenUnnamed(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw SystemError("Cannot write in the folder of", QuotedName(shown_), errno);
  const bool proc_links = ::access("/proc/self/fd", X_OK) == 0;
  if (proc_links && !named_temporaries) {
    fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    if (!UnnamedFilesUnsupported(errno)) {
      throw SystemError("Cannot write in the folder of", QuotedName(shown_), errno);
    }
  }
  for (int tries = 0; fd_ < 0; ++tries) {
    named_temp_ = TemporaryName();
    fd_ = ::openat(folder_fd_, named_temp_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno != EEXIST || tries == 100)) {
      const int error = errno;
      named_temp_.clear();
      throw SystemError("Cannot write in the folder of", QuotedName(shown_), error);
    }
  }
}

void Destination::Write(std::span<const std::uint8_t> data) {
  WriteFully(fd_, data, QuotedName(shown_));
  written_ += data.size();
  // Starts writing the result back to disk while the work goes on, a few MiB
  // at a time, so that Commit's flush finds little left and the disk works
  // alongside the processor. Only a hint: what it cannot do, Commit does.
  if (!in_place_ && written_ - hinted_ >= kWriteBackEvery) {
    ::sync_file_range(fd_, static_cast<off_t>(hinted_), static_cast<off_t>(written_ - hinted_),
                      SYNC_FILE_RANGE_WRITE);
    hinted_ = written_;
  }
}

void Destination::Commit() {
  if (in_place_) {
    struct stat st {};
    // Devices, pipes and terminals have nothing to flush to a disk.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd_) != 0) {
      throw SystemError("Cannot write", QuotedName(shown_), errno);
    }
  } else {
    // The owner of the file replaced, where the system lets this process give
    // it (root; or a group of its own): what it cannot, cp cannot either.
    if (owner_ && ::fchown(fd_, owner_->first, owner_->second) != 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), owner_->second);
    }
    if (::fchmod(fd_, mode_) != 0) throw SystemError("Cannot write", QuotedName(shown_), errno);
    if (::fsync(fd_) != 0) throw SystemError("Cannot write", QuotedName(shown_), errno);
    LinkIntoPlace();
  }
  const int fd = fd_;
  fd_ = -1;
  committed_ = true;
  if (::close(fd) != 0 && in_place_) throw SystemError("Cannot write", QuotedName(shown_), errno);
}

void Destination::CommitInto(SyncGroup& group) {
  if (in_place_) {
    Commit();
    return;
  }
  if (owner_ && ::fchown(fd_, owner_->first, owner_->second) != 0) {
    (void)::fchown(fd_, static_cast<uid_t>(-1), owner_->second);
  }
  if (::fchmod(fd_, mode_) != 0) throw SystemError("Cannot write", QuotedName(shown_), errno);
  {
    const StopSignalsHeld held;
    LinkUnderTemporaryName();
    group.Add(folder_fd_, named_temp_, target_.filename().string(), existing_ == Existing::kKeep,
              shown_);
    named_temp_.clear();  // the group's now
  }
  const int fd = fd_;
  fd_ = -1;
  committed_ = true;
  ::close(fd);
}

void Destination::LinkUnderTemporaryName() {
  if (named_temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0;; ++tries) {
      named_temp_ = TemporaryName();
      if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, named_temp_.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        break;
      }
      if (errno != EEXIST || tries == 100) {
        const int error = errno;
        named_temp_.clear();
        throw SystemError("Cannot replace", QuotedName(shown_), error);
      }
    }
  }
}

void Destination::LinkIntoPlace() {
  const StopSignalsHeld held;
  LinkUnderTemporaryName();
  const std::string name = target_.filename().string();
  if (existing_ == Existing::kKeep) {
    // A second link under the final name, which fails if the name is taken.
    const int linked = ::linkat(folder_fd_, named_temp_.c_str(), folder_fd_, name.c_str(), 0);
    const int error = errno;
    ::unlinkat(folder_fd_, named_temp_.c_str(), 0);
    named_temp_.clear();
    if (linked != 0 && error == EEXIST) throw ExistsError(shown_);
    if (linked != 0) throw SystemError("Cannot write", QuotedName(shown_), error);
    ::fsync(folder_fd_);
    return;
  }
  if (::renameat(folder_fd_, named_temp_.c_str(), folder_fd_, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder_fd_, named_temp_.c_str(), 0);
    named_temp_.clear();
    throw SystemError("Cannot replace", QuotedName(shown_), error);
  }
  named_temp_.clear();
  // The new name itself is made durable too; a folder opened only as a path
  // (no read permission) cannot be flushed, and the rename stands regardless.
  ::fsync(folder_fd_);
}

}  // namespace encdec
