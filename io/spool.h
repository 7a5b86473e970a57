#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <streambuf>

namespace encdec {

// Input gathered in a temporary file that has no name: it is removed as soon
// as it is created, so nothing is left behind however the program ends. It
// lives in $TMPDIR, or /tmp.
class SpoolFile {
 public:
  SpoolFile();
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Copies in to the file until it ends or the file holds limit bytes, then
  // rewinds; returns the number of bytes held.
  std::uint64_t Fill(std::streambuf& in, std::uint64_t limit);

  // Reads the held bytes back, in order; fewer than out.size() only at the end.
  std::size_t Read(std::span<std::uint8_t> out);

 private:
  std::string Name(const char* what) const;

  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace encdec
