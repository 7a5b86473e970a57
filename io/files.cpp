#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "cipher/error.h"
#include "io/fd.h"

namespace encdec {
namespace {

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

Error FileError(const std::string& what, const std::filesystem::path& path, int err) {
  return SystemError(what, Quoted(path), err);
}

}  // namespace

SourceFile::SourceFile(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw FileError("Cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    throw FileError("Cannot read", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw FileAccessError("Cannot read " + Quoted(path) + ": it is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  perms_ = static_cast<std::filesystem::perms>(st.st_mode & 07777);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SourceFile::Read(std::span<std::uint8_t> out) {
  return ReadFully(fd_, out, Quoted(path_));
}

Bytes SourceFile::ReadAll() {
  Bytes buffer(static_cast<std::size_t>(size_));
  buffer.resize(Read(buffer));
  // A file that grew since it was opened is read to its end.
  std::uint8_t more[65536];
  while (std::size_t got = Read(more)) buffer.insert(buffer.end(), more, more + got);
  return buffer;
}

ReplacingFile::ReplacingFile(const std::filesystem::path& dest, std::filesystem::perms perms)
    : dest_(dest), perms_(perms) {
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw FileAccessError("Cannot write " + Quoted(dest) + ": it is a folder");
    }
    if ((st.st_mode & 0222) == 0) {
      throw FileAccessError("Cannot replace " + Quoted(dest) + ": the file is read-only");
    }
  }
  std::filesystem::path folder = dest.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp_name = ".";  // hidden, and marked as unfinished by its name
  temp_name += dest.filename().string();
  temp_name += kPartialFileMarker;
  temp_name += "XXXXXX";
  const std::string pattern = (folder / temp_name).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) throw FileError("Cannot write in the folder of", dest, errno);
  temp_ = name.data();
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void ReplacingFile::Write(std::span<const std::uint8_t> data) {
  WriteFully(fd_, data, Quoted(dest_));
}

void ReplacingFile::Commit() {
  if (::fchmod(fd_, static_cast<mode_t>(perms_)) != 0)
    throw FileError("Cannot write", dest_, errno);
  if (::fsync(fd_) != 0) throw FileError("Cannot write", dest_, errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw FileError("Cannot write", dest_, errno);
  if (::rename(temp_.c_str(), dest_.c_str()) != 0) throw FileError("Cannot replace", dest_, errno);
  committed_ = true;
}

bool SourceExists(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  (void)std::filesystem::file_size(path, ec);
  return !ec;
}

}  // namespace encdec
