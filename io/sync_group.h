#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace encdec {

// The results of a batch slice made durable together: each is written and
// linked under a temporary name in its folder (Destination::CommitInto);
// Flush then syncs each file system they are on once (syncfs), puts every
// result in place under its name, and syncs once more so that the names are
// durable too. A result still takes its name only once it is on disk, as
// with Commit, but a folder of small files costs two flushes per slice
// rather than two per file.
class SyncGroup {
 public:
  SyncGroup() = default;
  // Results not flushed are removed: nothing unfinished takes a name.
  ~SyncGroup();
  SyncGroup(const SyncGroup&) = delete;
  SyncGroup& operator=(const SyncGroup&) = delete;

  // folder_fd is duplicated; keep: the name must be free (else replaced).
  void Add(int folder_fd, std::string temporary, std::string name, bool keep,
           std::filesystem::path shown);
  std::size_t Size() const { return pending_.size(); }

  // Puts every result in place; returns the failures, in the order the
  // results were added: each result's index and the error's message.
  std::vector<std::pair<std::size_t, std::string>> Flush();

 private:
  struct Pending {
    int folder_fd;
    std::string temporary;
    std::string name;
    bool keep;
    std::filesystem::path shown;
  };
  std::vector<Pending> pending_;
};

}  // namespace encdec
