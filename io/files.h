#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "contract/bytes.h"

namespace encdec {

// A source file opened for reading raw bytes; closed when destroyed. Only a
// regular file is a source: a folder, FIFO or device is refused as "not a
// regular file".
class SourceFile {
 public:
  // beneath, when given, is a folder that path lies in, found by a walk that
  // does not follow links: path is then opened from beneath's descriptor one
  // name at a time, each with O_NOFOLLOW, so that a link swapped in for the
  // file or for a folder on its way since the walk looked is refused, not
  // followed.
  explicit SourceFile(const std::filesystem::path& path, const std::filesystem::path& beneath = {});
  // The file of path's name in the folder open on folder_fd, a link there
  // refused, not followed; path is for messages.
  SourceFile(int folder_fd, const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::uint64_t Size() const { return size_; }
  mode_t Mode() const { return mode_; }
  int Descriptor() const { return fd_; }
  // Reads up to out.size() bytes; returns fewer only at the end of the file.
  std::size_t Read(std::span<std::uint8_t> out);

 private:
  void Check();

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  mode_t mode_ = 0;
};

// Opens path, which lies in the folder beneath, from beneath's descriptor one
// name at a time with O_NOFOLLOW (the last with flags); -1 with errno set when
// any of them is a link or cannot be opened.
int OpenBeneathWithoutLinks(const std::filesystem::path& beneath, const std::filesystem::path& path,
                            int flags);

// The folder a job's source lies in, open for the whole job: the source is
// read, its result written and read back, and the source removed through this
// one descriptor, each by its name and without following a link there. A
// folder that a walk found is opened from the walk's root one name at a time
// without following links, so that a link swapped in for it (or for a folder
// on its way) since the walk looked is refused, and a folder swapped away
// meanwhile takes the result beside the very source it read.
class JobFolder {
 public:
  // beneath: the walk's root, as for SourceFile; empty: the folder is opened
  // by its path.
  JobFolder(const std::filesystem::path& folder, const std::filesystem::path& beneath);
  ~JobFolder();
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;

  int Descriptor() const { return fd_; }
  // What is at name in the folder, links not followed; false when nothing is.
  bool Stat(const std::filesystem::path& name, struct stat& st) const;
  // Removes the file at name when it is still the one st describes (the
  // same file system object), and makes the removal durable; shown names it
  // in messages.
  void RemoveIfSame(const std::filesystem::path& name, const struct stat& st,
                    const std::filesystem::path& shown) const;

 private:
  std::filesystem::path shown_;
  int fd_ = -1;
  bool flushable_ = true;  // false when opened as a path alone
};

// The names in the folder open on fd ("." and ".." left out), unsorted; the
// descriptor stays open. Throws the system's error when it cannot be read.
std::vector<std::string> FolderNames(int fd, const std::filesystem::path& shown);

// True when something of that name exists (a file, folder, device …), links
// followed; never throws.
bool SourceExists(const std::filesystem::path& path) noexcept;

}  // namespace encdec
