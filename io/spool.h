#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <streambuf>

namespace encdec {

// Input gathered in a temporary file, for algorithms that need the input's
// length before they start. The file has no name (or loses it at once where
// the system cannot create unnamed files), so nothing is left behind however
// the program ends, and it holds the input only encrypted, under a random key
// that exists only in this process's memory: while it runs, another process
// that reads the file (through /proc, say) sees nothing of the input. It lives
// in $TMPDIR, or /tmp.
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
  class Cipher;
  std::string Name(const char* what) const;

  std::filesystem::path folder_;
  int fd_ = -1;
  std::unique_ptr<Cipher> writing_;
  std::unique_ptr<Cipher> reading_;
};

}  // namespace encdec
