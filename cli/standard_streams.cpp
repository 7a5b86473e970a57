/*
 * Streams standard input through a cipher to standard output in fixed pieces. When the cipher
 * needs the input length first and the caller cannot give it, the input is copied into an unlinked
 * temporary file up to a limit; the copied count becomes the length, and the transform reads back
 * from that file instead of the input. ThrowIfInterrupted is called between blocking steps.
 * Failures on the spool or on standard output become FileAccessError.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "cipher/container_stream.h"
#include "cipher/error.h"
#include "cli/interrupt.h"

namespace encdec::cli {
namespace {

// More than any input a block container takes in either direction: a spool
// that reaches it stops, and the cipher refuses that length before it writes.
constexpr std::uint64_t kSpoolLimit = kMaxContainerData + kContainerHeader + 8;

// An unset TMPDIR and an empty one both fall back to /tmp.
std::filesystem::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Standard input gathered in a temporary file that has no name: it is removed
// as soon as it is created, so nothing is left behind however the program ends.
class SpoolFile {
 public:
  SpoolFile() : folder_(TemporaryFolder()) {
    std::string pattern = (folder_ / "encdec-spool-XXXXXX").string();
    // mkstemp replaces the six X's in place, so pattern holds the real name for the unlink; the
    // open descriptor keeps the data reachable after that.
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) Fail("Cannot create a temporary file in");
    ::unlink(pattern.c_str());
  }
  ~SpoolFile() { ::close(fd_); }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Copies in to the file until it ends or the file holds limit bytes, then
  // rewinds; returns the number of bytes held.
  std::uint64_t Fill(std::streambuf& in, std::uint64_t limit) {
    std::vector<char> chunk(kStreamChunk);
    std::uint64_t held = 0;
    // want never exceeds what is left below limit, so held ends at most at limit; a zero from
    // sgetn marks the end of input.
    while (held < limit) {
      const auto want =
          static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), limit - held));
      const std::streamsize got = in.sgetn(chunk.data(), want);
      ThrowIfInterrupted();
      if (got == 0) break;
      Write(chunk.data(), static_cast<std::size_t>(got));
      held += static_cast<std::uint64_t>(got);
    }
    // Rewinds so that Read starts from the first spooled byte.
    if (::lseek(fd_, 0, SEEK_SET) != 0) Fail("Cannot read the temporary file in");
    return held;
  }

  std::size_t Read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::read(fd_, out.data() + done, out.size() - done);
      // A read cut short by a signal is retried, after checking whether that signal asked the
      // program to stop.
      if (got < 0 && errno == EINTR) {
        ThrowIfInterrupted();
        continue;
      }
      if (got < 0) Fail("Cannot read the temporary file in");
      // Zero is end of file, so Read returns fewer bytes than asked only at the end of the spool.
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  void Write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) {
        ThrowIfInterrupted();
        continue;
      }
      if (put < 0) Fail("Cannot write the temporary copy of standard input in");
      data += put;
      // A partial write moves past the bytes taken and writes the rest.
      size -= static_cast<std::size_t>(put);
    }
  }

  [[noreturn]] void Fail(const std::string& what) const {
    // errno is saved first, because building the message allocates and may change it.
    const int err = errno;
    throw FileAccessError(what + " '" + folder_.string() + "': " + std::strerror(err));
  }

  std::filesystem::path folder_;
  int fd_ = -1;
};

void WriteOut(std::streambuf& out, std::span<const std::uint8_t> bytes) {
  const auto size = static_cast<std::streamsize>(bytes.size());
  // A short count from sputn is treated as a failure.
  if (out.sputn(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    throw FileAccessError("Cannot write standard output");
  }
}

}  // namespace

std::optional<std::uint64_t> RegularFileBytesLeft(int fd) {
  struct stat st {};
  // A size of zero gives nullopt rather than 0, so such a file is read to its end instead of being
  // taken as empty.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  // With a size of 100 and a position of 30, 70 bytes are left; a position past the end would make
  // that negative.
  if (position < 0 || position > st.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size - position);
}

void TransformStandardStreams(Cipher& cipher, Direction direction, const std::u16string& password,
                              std::streambuf& in, std::optional<std::uint64_t> in_size,
                              std::streambuf& out,
                              const std::function<void(std::uint64_t size)>& before_work) {
  std::optional<SpoolFile> spool;
  std::uint64_t size = kUnknownSize;
  // A known size is used as given and the input is read directly. The spool is used only when the
  // cipher needs a length that is missing; otherwise size stays kUnknownSize and before_work is
  // never called.
  if (in_size) {
    size = *in_size;
  } else if (cipher.StreamNeedsInputSize()) {
    spool.emplace();
    size = spool->Fill(in, kSpoolLimit);
  }
  if (size != kUnknownSize) before_work(size);

  // When spooling, the size is the spooled count, so it matches exactly the bytes that Read will
  // give back.
  const std::unique_ptr<StreamTransform> stream = direction == Direction::kEncrypt
                                                      ? cipher.EncryptStream(size, password)
                                                      : cipher.DecryptStream(size, password);
  StreamBuffer piece;
  // Each pass fills piece's free space, transforms it in place and writes what the transform
  // leaves in piece; a zero read, from the input or the spool, ends the loop.
  for (;;) {
    const std::span<std::uint8_t> space = piece.Space();
    const std::size_t got =
        spool ? spool->Read(space)
              : static_cast<std::size_t>(in.sgetn(reinterpret_cast<char*>(space.data()),
                                                  static_cast<std::streamsize>(space.size())));
    ThrowIfInterrupted();
    if (got == 0) break;
    piece.Commit(got);
    stream->Transform(piece);
    WriteOut(out, piece.Data());
  }
  // Finish puts whatever the transform still holds into piece for one last write.
  stream->Finish(piece);
  WriteOut(out, piece.Data());
  // Flushes buffered output, so that a write failure at the end is reported here rather than lost.
  if (out.pubsync() != 0) throw FileAccessError("Cannot write standard output");
}

}  // namespace encdec::cli
