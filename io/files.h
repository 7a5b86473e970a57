#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "cipher/bytes.h"

namespace encdec {

// A source file opened for reading raw bytes; closed when destroyed. Only a
// regular file is a source: a folder, FIFO or device is refused as "not a
// regular file".
class SourceFile {
 public:
  explicit SourceFile(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::uint64_t Size() const { return size_; }
  mode_t Mode() const { return mode_; }
  int Descriptor() const { return fd_; }
  // Reads up to out.size() bytes; returns fewer only at the end of the file.
  std::size_t Read(std::span<std::uint8_t> out);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  mode_t mode_ = 0;
};

// True when something of that name exists (a file, folder, device …), links
// followed; never throws.
bool SourceExists(const std::filesystem::path& path) noexcept;

}  // namespace encdec
