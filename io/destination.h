#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace encdec {

// Where a result goes, opened the way cp and openssl -out treat their
// destination:
// - a regular file, or a name not taken yet, gets the whole result or nothing:
//   the result is written to a file without a name in the same folder and takes
//   the destination's name only in Commit, once it is on disk, so no signal,
//   crash or failure can leave a partial result, and an earlier file stays as
//   it was until then;
// - a symbolic link is followed, and its target is replaced that way;
// - an existing file keeps its permissions and, where the system allows, its
//   owner, as cp and openssl -out leave them (a private file stays private);
// - a device, FIFO or socket (/dev/null, a named pipe) is written into
//   directly, as it cannot be replaced;
// - one of the process's own descriptors (/dev/stdout, /proc/self/fd/N) is
//   that descriptor: written into as it is, never truncated or reopened, as
//   -o - writes standard output;
// - a folder is refused, and so is a file with no write permission at all.
// A name that the naming rule made, rather than the user, may have been
// planted by someone else (a shared folder): there only a regular file is
// replaced, and the result is the caller's own, with the mode it was given,
// whatever was there; a link, FIFO, device or socket is refused.
class Destination {
 public:
  // Whether an existing file may be replaced; when not, one that exists, or
  // appears meanwhile, is refused (the result only ever takes a free name).
  enum class Existing { kReplace, kKeep };
  // Whether the user named the destination or the naming rule made its name.
  enum class Naming { kGiven, kByRule };

  // mode: the permissions a new file gets (see ResultMode). folder_fd, when
  // given, is the folder the result goes in (a JobFolder's, of a name the rule
  // made): the result is made there by its name, never through a path that
  // could have changed, and anything but a regular file there is refused.
  Destination(const std::filesystem::path& path, mode_t mode,
              Existing existing = Existing::kReplace, Naming naming = Naming::kGiven,
              int folder_fd = -1);
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  void Write(std::span<const std::uint8_t> data);
  // Makes the result durable and puts it in place.
  void Commit();
  // Leaves the result under a temporary name in its folder and hands the
  // group the rest: making it durable and putting it in place, with the
  // other results of the group at once (see SyncGroup). A destination
  // written in place (a device) commits at once.
  void CommitInto(class SyncGroup& group);

  // Makes later destinations use the named temporary file that stands in for
  // an unnamed one on file systems without them (for tests of that path).
  static void UseNamedTemporaries(bool named);

 private:
  void OpenInPlace(const std::filesystem::path& target);
  void OpenDescriptor(int descriptor);
  void OpenUnnamed(const std::filesystem::path& target);
  void LinkIntoPlace();
  void LinkUnderTemporaryName();

  std::filesystem::path shown_;   // the name messages use: what the caller gave
  std::filesystem::path target_;  // the file to replace, links followed
  mode_t mode_;
  std::optional<std::pair<uid_t, gid_t>> owner_;  // of the file replaced
  Existing existing_;
  Naming naming_;
  int fd_ = -1;
  int folder_fd_ = -1;
  bool in_place_ = false;
  std::string named_temp_;  // the short temporary name, when the system has no unnamed files
  bool committed_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t hinted_ = 0;  // asked to be written back up to here
  static constexpr std::uint64_t kWriteBackEvery = std::uint64_t{8} << 20;
};

// The mode of a result made from a source of source_mode, as cp gives it: the
// permission bits, less the process's umask, never setuid, setgid or sticky.
mode_t ResultMode(mode_t source_mode);

// The process's umask, read once.
mode_t ProcessUmask();

// The names a temporary result can have for a moment, in the destination's
// folder, and, where the file system has no unnamed files (FUSE, some network
// file systems), while it is written: ".encdec-MACHINEBOOT-NS-PID-" and six
// letters, where MACHINEBOOT is the first eight hexadecimal digits of the
// machine's id and of its boot id (new at every start of the system), NS the
// writer's process-id namespace and PID its process id, so that a later run
// can tell a file whose writer is gone (killed, or the system restarted) from
// one that a live run, or another machine, is writing.
inline constexpr const char* kTemporaryPrefix = ".encdec-";

// Removes, from the folder, the named temporary files of this user whose
// writers are surely gone (a dead process of this machine's current start, or
// any of an earlier start); a live writer's files, and those of another
// machine or process namespace, are left alone. Done once per folder per
// process; nothing is reported (the files were never results).
void RemoveDeadTemporaries(int folder_fd);

}  // namespace encdec
