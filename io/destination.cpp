#include "io/destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "io/fd.h"
#include "io/interrupt.h"
#include "io/sync_group.h"
#include "secure/random.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the system's own limit on links in a path

Error WriteError(const fs::path& shown, const std::string& why, ErrorKind kind) {
  return FileAccessError("Cannot write " + QuotedName(shown) + ": " + why, kind);
}

Error ExistsError(const fs::path& shown, Destination::Naming naming) {
  return WriteError(shown,
                    naming == Destination::Naming::kByRule
                        ? "it exists already and is kept; name another destination with -o"
                        : "it exists already and is kept; give another name, or move it away first",
                    ErrorKind::kRefused);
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

// The number of the process's own descriptor that a descriptor link names
// (/dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N with this process's PID), or -1.
int OwnDescriptor(const fs::path& path) {
  const fs::path folder = path.parent_path();
  const std::string process = folder.parent_path().filename().string();
  const bool own = folder == "/dev/fd" || process == "self" || process == "thread-self" ||
                   process == std::to_string(::getpid());
  const std::string number = path.filename().string();
  if (!own || number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoi(number);
}

std::string FileTypeName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

Error PlantedError(const fs::path& given, const std::string& kind) {
  return WriteError(given,
                    "it is " + kind +
                        ", and a result whose name encdec makes replaces only a regular "
                        "file (name the destination with -o to write there)",
                    ErrorKind::kRefused);
}

// The file a name stands for once its links are followed, and how to write it.
struct Target {
  fs::path path;
  bool in_place = false;
  bool exists = false;
  struct stat st {};    // of an existing file
  int descriptor = -1;  // one of the process's own, when the name is one
};

Target Resolve(const fs::path& given, Destination::Naming naming) {
  const bool by_rule = naming == Destination::Naming::kByRule;
  fs::path path = given;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) throw SystemError("Cannot write", QuotedName(given), errno);
      if (path != given) {
        throw WriteError(given, "it is a link to " + QuotedName(path) + ", which does not exist",
                         ErrorKind::kRefused);
      }
      return {path, false, false};
    }
    if (S_ISLNK(st.st_mode)) {
      if (by_rule) {
        throw WriteError(given,
                         "it is a symbolic link, and a result is written through a link only "
                         "when the link is named as its destination",
                         ErrorKind::kRefused);
      }
      if (IsDescriptorLink(path)) {
        Target target{path, true, true, st};
        target.descriptor = OwnDescriptor(path);
        return target;
      }
      std::error_code error;
      const fs::path next = fs::read_symlink(path, error);
      if (error) throw SystemError("Cannot write", QuotedName(given), error.value());
      path = next.is_absolute() ? next : path.parent_path() / next;
      continue;
    }
    if (S_ISDIR(st.st_mode)) throw WriteError(given, "it is a folder", ErrorKind::kNotRegularFile);
    if (!S_ISREG(st.st_mode)) {
      if (by_rule) throw PlantedError(given, FileTypeName(st.st_mode));
      return {path, true, true, st};
    }
    if ((st.st_mode & 0222) == 0) {
      throw FileAccessError("Cannot replace " + QuotedName(given) + ": the file is read-only",
                            ErrorKind::kRefused);
    }
    return {path, false, true, st};
  }
  throw SystemError("Cannot write", QuotedName(given), ELOOP);
}

// What a name the rule made in an open folder stands for: nothing yet, or a
// regular file to replace; anything else is refused.
Target ResolveIn(int folder_fd, const fs::path& given) {
  struct stat st {};
  if (::fstatat(folder_fd, given.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw SystemError("Cannot write", QuotedName(given), errno);
    return {given, false, false};
  }
  if (S_ISLNK(st.st_mode)) {
    throw WriteError(given,
                     "it is a symbolic link, and a result is written through a link only "
                     "when the link is named as its destination",
                     ErrorKind::kRefused);
  }
  if (S_ISDIR(st.st_mode)) throw WriteError(given, "it is a folder", ErrorKind::kNotRegularFile);
  if (!S_ISREG(st.st_mode)) throw PlantedError(given, FileTypeName(st.st_mode));
  if ((st.st_mode & 0222) == 0) {
    throw FileAccessError("Cannot replace " + QuotedName(given) + ": the file is read-only",
                          ErrorKind::kRefused);
  }
  return {given, false, true, st};
}

// The first eight hexadecimal digits of a file's first line, or "00000000"
// (unknown) where it cannot be read.
std::string IdTag(const char* file) {
  std::ifstream in(file);
  std::string id;
  std::getline(in, id);
  std::string digits;
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8) {
      digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return digits.size() == 8 ? digits : std::string(8, '0');
}

constexpr std::string_view kUnknownTag = "00000000";

// Who writes temporary files from this process: the machine (its
// installation's id), this start of the system (the boot id, new at every
// start) and the process-id namespace (a container's processes have ids of
// their own), as "MACHINEBOOT-NAMESPACE".
struct WriterTag {
  std::string machine = IdTag("/etc/machine-id");
  std::string boot = IdTag("/proc/sys/kernel/random/boot_id");
  std::string name_space = [] {
    std::error_code error;
    const std::string link = fs::read_symlink("/proc/self/ns/pid", error).string();
    const std::size_t open = link.find('['), close = link.find(']');
    if (error || open == std::string::npos || close == std::string::npos) return std::string("0");
    return link.substr(open + 1, close - open - 1);
  }();
};

const WriterTag& OwnTag() {
  static const WriterTag tag;
  return tag;
}

constexpr std::size_t kRandomLetters = 6;

// A temporary name that no other file is likely to have, and that tells who
// wrote it: ".encdec-MACHINEBOOT-NAMESPACE-PID-" and six random letters.
std::string TemporaryName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, kRandomLetters> random{};
  FillRandom(random);
  const WriterTag& own = OwnTag();
  std::string name = kTemporaryPrefix + own.machine + own.boot + "-" + own.name_space + "-" +
                     std::to_string(::getpid()) + "-";
  for (std::uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// The writer of a temporary name, or nullopt for any other name.
struct Writer {
  WriterTag tag;
  pid_t pid = 0;
};

bool AllDigits(std::string_view text, std::size_t longest) {
  return !text.empty() && text.size() <= longest &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<Writer> WriterOf(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t dash = name.find('-', at);
    fields.push_back(name.substr(at, dash == std::string_view::npos ? dash : dash - at));
    if (dash == std::string_view::npos) break;
    at = dash + 1;
  }
  if (fields.size() != 4 || fields[0].size() != 16 ||
      fields[0].find_first_not_of("0123456789abcdef") != std::string_view::npos ||
      !AllDigits(fields[1], 20) || !AllDigits(fields[2], 9) || fields[3].size() != kRandomLetters) {
    return std::nullopt;
  }
  Writer writer;
  writer.tag.machine = fields[0].substr(0, 8);
  writer.tag.boot = fields[0].substr(8);
  writer.tag.name_space = fields[1];
  writer.pid = static_cast<pid_t>(std::stol(std::string(fields[2])));
  return writer;
}

bool IsRunning(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the writer of a temporary file has surely ended: on this machine,
// the system has started again since, or, in this start and this process
// namespace, no process has its id. Another machine's writer (a shared
// network folder), another namespace's, or one of unknown origin may be live.
bool WriterIsGone(const Writer& writer) {
  const WriterTag& own = OwnTag();
  const bool known = own.machine != kUnknownTag && own.boot != kUnknownTag &&
                     writer.tag.machine != kUnknownTag && writer.tag.boot != kUnknownTag;
  if (!known || writer.tag.machine != own.machine) return false;
  if (writer.tag.boot != own.boot) return true;
  if (writer.tag.name_space != own.name_space) return false;
  return writer.pid != ::getpid() && !IsRunning(writer.pid);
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

void RemoveDeadTemporaries(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return;
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> cleaned;
  {
    const std::lock_guard lock(mutex);
    if (!cleaned.emplace(folder.st_dev, folder.st_ino).second) return;
  }
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a folder that cannot be read cannot be listed
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<Writer> writer = WriterOf(entry->d_name);
    if (!writer || !WriterIsGone(*writer)) continue;
    struct stat st {};
    if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    (void)::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(entries);
}

mode_t ResultMode(mode_t source_mode) {
  return source_mode & 0777 & ~ProcessUmask();
}

Destination::Destination(const fs::path& path, mode_t mode, Existing existing, Naming naming,
                         int folder_fd)
    : shown_(path), mode_(mode), existing_(existing), naming_(naming) {
  const Target target = folder_fd >= 0 ? ResolveIn(folder_fd, path) : Resolve(path, naming);
  if (existing == Existing::kKeep && target.exists) throw ExistsError(path, naming);
  target_ = target.path;
  // A file at a name the rule made may be someone else's, planted there: the
  // result is the caller's own, with its own mode, whatever was there.
  if (target.exists && !target.in_place && naming == Naming::kGiven) {
    mode_ = target.st.st_mode & 0777;
    owner_.emplace(target.st.st_uid, target.st.st_gid);
  }
  if (folder_fd >= 0) {
    folder_fd_ = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (folder_fd_ < 0) throw SystemError("Cannot write in the folder of", QuotedName(path), errno);
  }
  if (target.descriptor >= 0) {
    OpenDescriptor(target.descriptor);
  } else if (target.in_place) {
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

void Destination::OpenDescriptor(int descriptor) {
  in_place_ = true;
  fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) throw SystemError("Cannot write", QuotedName(shown_), errno);
}

void Destination::OpenUnnamed(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (folder_fd_ < 0) folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw SystemError("Cannot write in the folder of", QuotedName(shown_), errno);
  RemoveDeadTemporaries(folder_fd_);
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
    if (linked != 0 && error == EEXIST) throw ExistsError(shown_, naming_);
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
