#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "cipher/bytes.h"

namespace encdec {

// A source file opened for reading raw bytes; closed when destroyed.
class SourceFile {
 public:
  explicit SourceFile(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::uint64_t Size() const { return size_; }
  std::filesystem::perms Permissions() const { return perms_; }
  // Reads up to out.size() bytes; returns fewer only at the end of the file.
  std::size_t Read(std::span<std::uint8_t> out);
  // The whole rest of the file in one buffer.
  Bytes ReadAll();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::filesystem::perms perms_{};
};

// Writes a new destination beside the old one, under a temporary name that
// marks it as unfinished, and renames it over the destination only in Commit,
// after it is flushed to disk. Destroyed without Commit, it removes the
// temporary file and leaves any old destination untouched.
class ReplacingFile {
 public:
  ReplacingFile(const std::filesystem::path& dest, std::filesystem::perms perms);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void Write(std::span<const std::uint8_t> data);
  void Commit();

  const std::filesystem::path& TempPath() const { return temp_; }

 private:
  std::filesystem::path dest_;
  std::filesystem::path temp_;
  std::filesystem::perms perms_;
  int fd_ = -1;
  bool committed_ = false;
};

// True when the file's length can be queried (an empty file included); never throws.
bool SourceExists(const std::filesystem::path& path) noexcept;

// The part of a temporary file's name that marks it as unfinished work.
inline constexpr const char* kPartialFileMarker = ".encdec-partial-";

}  // namespace encdec
