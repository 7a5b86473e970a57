#include "io/spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/stream.h"
#include "io/fd.h"
#include "io/interrupt.h"

namespace encdec {
namespace {

std::filesystem::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

SpoolFile::SpoolFile() : folder_(TemporaryFolder()) {
  std::string pattern = (folder_ / "encdec-spool-XXXXXX").string();
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) throw SystemError("Cannot create a temporary file in", Name(""), errno);
  ::unlink(pattern.c_str());
}

SpoolFile::~SpoolFile() {
  ::close(fd_);
}

std::string SpoolFile::Name(const char* what) const {
  return what + ("'" + folder_.string() + "'");
}

std::uint64_t SpoolFile::Fill(std::streambuf& in, std::uint64_t limit) {
  std::vector<char> chunk(kStreamChunk);
  std::uint64_t held = 0;
  while (held < limit) {
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), limit - held));
    const std::streamsize got = in.sgetn(chunk.data(), want);
    ThrowIfInterrupted();
    if (got == 0) break;
    WriteFully(fd_,
               {reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(got)},
               Name("the temporary copy of standard input in "));
    held += static_cast<std::uint64_t>(got);
  }
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    throw SystemError("Cannot read", Name("the temporary file in "), errno);
  }
  return held;
}

std::size_t SpoolFile::Read(std::span<std::uint8_t> out) {
  return ReadFully(fd_, out, Name("the temporary file in "));
}

}  // namespace encdec
