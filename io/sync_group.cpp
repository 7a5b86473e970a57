/*
 * Puts a batch of files, written under temporary names, into place with one file-system sync
 * before the renames and one after, rather than one per file. Add records each result with its own
 * duplicate of the folder descriptor. Flush takes the whole list, syncs, links or renames each
 * result, removes leftover temporary names and closes the descriptors. Any result still listed at
 * destruction has its temporary name removed.
 */
#include "io/sync_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// Syncs each file system the folders are on, once; the first error, or 0.
int SyncFileSystems(const std::vector<int>& folder_fds) {
  // Folders on the same file system share a device number, so each file system is synced once; a
  // folder that fstat cannot read is skipped.
  std::set<dev_t> synced;
  for (const int fd : folder_fds) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !synced.insert(st.st_dev).second) continue;
    if (::syncfs(fd) != 0) return errno;
  }
  return 0;
}

}  // namespace

SyncGroup::~SyncGroup() {
  for (const Pending& result : pending_) {
    (void)::unlinkat(result.folder_fd, result.temporary.c_str(), 0);
    ::close(result.folder_fd);
  }
}

void SyncGroup::Add(int folder_fd, std::string temporary, std::string name, bool keep,
                    std::filesystem::path shown) {
  // The group keeps its own descriptor, closed only by Flush or the destructor, so the caller may
  // close its copy.
  const int own = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    const int error = errno;
    (void)::unlinkat(folder_fd, temporary.c_str(), 0);
    throw SystemError("Cannot write", QuotedName(shown), error);
  }
  pending_.push_back({own, std::move(temporary), std::move(name), keep, std::move(shown)});
}

std::vector<std::pair<std::size_t, std::string>> SyncGroup::Flush() {
  std::vector<std::pair<std::size_t, std::string>> failures;
  // The list is taken out and cleared first, so neither a later Flush nor the destructor sees
  // these results again.
  std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  std::vector<int> folders;
  for (const Pending& result : pending) folders.push_back(result.folder_fd);
  const int synced = SyncFileSystems(folders);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const Pending& result = pending[i];
    // A failed sync counts against every result, so none takes its name: three results after a
    // failing syncfs give failures 0, 1 and 2.
    int error = synced;
    if (error == 0 && result.keep) {
      // A second link under the final name, which fails if the name is taken.
      if (::linkat(result.folder_fd, result.temporary.c_str(), result.folder_fd,
                   result.name.c_str(), 0) != 0) {
        error = errno;
      }
    } else if (error == 0 && ::renameat(result.folder_fd, result.temporary.c_str(),
                                        result.folder_fd, result.name.c_str()) != 0) {
      error = errno;
    }
    // After linkat a kept result has two names, and its temporary name is removed either way; a
    // failed result loses its temporary name as well.
    if (error != 0 || result.keep) (void)::unlinkat(result.folder_fd, result.temporary.c_str(), 0);
    if (error == EEXIST) {
      failures.emplace_back(
          i, "Cannot write " + QuotedName(result.shown) + ": it exists already and is kept");
    } else if (error != 0) {
      failures.emplace_back(i, SystemError("Cannot write", QuotedName(result.shown), error).what());
    }
  }
  // The new names themselves are made durable too.
  (void)SyncFileSystems(folders);
  for (const Pending& result : pending) ::close(result.folder_fd);
  return failures;
}

}  // namespace encdec
