/*
 * Reads a file's size with a sample of its first and last bytes, and guesses which registered
 * algorithm, if any, encrypted it under a given password. An Identifier is built once per password
 * and keys every algorithm up front. Identify then checks the age test first. After that, each
 * container cipher is asked whether the sample fits its block container. Each key-stream algorithm
 * instead has its stored stream XORed over the head and the result judged as content. The pieces
 * are meant to be used in order: ReadFileSample or SampleOf, then Identify, then Describe.
 */
#include "ciphers/identify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cipher/cipher.h"
#include "cipher/error.h"
#include "secure/secret.h"
#include "ciphers/registry.h"

namespace encdec {
namespace {

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

Error ReadError(const std::filesystem::path& path, int err) {
  return FileAccessError("Cannot read " + Quoted(path) + ": " + std::strerror(err));
}

// Reads exactly out.size() bytes at offset.
void ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset,
            const std::filesystem::path& name) {
  // Loops because pread may return fewer bytes than asked; each pass continues at offset + done.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // A read interrupted by a signal is retried, not reported as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ReadError(name, errno);
    // End of file before out is filled means the file is now shorter than the size fstat gave.
    if (got == 0)
      throw FileAccessError("Cannot read " + Quoted(name) + ": it shrank while it was read");
    done += static_cast<std::size_t>(got);
  }
}

class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw FileAccessError("Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileSample ReadFileSample(int fd, const std::filesystem::path& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ReadError(name, errno);
  if (!S_ISREG(st.st_mode)) {
    throw FileAccessError("Cannot read " + Quoted(name) + ": it is not a regular file");
  }
  FileSample sample;
  // Head and tail are each capped at their probe size, so when the file is smaller than both
  // limits they are both the whole file and overlap.
  sample.size = static_cast<std::uint64_t>(st.st_size);
  sample.head.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(sample.size, kProbeHeadSize)));
  sample.tail.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(sample.size, kProbeTailSize)));
  ReadAt(fd, sample.head, 0, name);
  // tail.size() never exceeds size, so the tail's offset cannot wrap; for an empty file both reads
  // ask for zero bytes and return at once.
  ReadAt(fd, sample.tail, sample.size - sample.tail.size(), name);
  return sample;
}

FileSample ReadFileSample(const std::filesystem::path& path) {
  const OpenFile file(path);
  return ReadFileSample(file.fd(), path);
}

FileSample SampleOf(std::span<const std::uint8_t> bytes) {
  // Mirrors the file version for bytes already in memory, so an in-memory input and the same bytes
  // on disk yield the same sample.
  const auto head = bytes.first(std::min(bytes.size(), kProbeHeadSize));
  const auto tail = bytes.last(std::min(bytes.size(), kProbeTailSize));
  return {bytes.size(), Bytes(head.begin(), head.end()), Bytes(tail.begin(), tail.end())};
}

std::string Describe(const Identification& identification) {
  // age takes precedence over any fits; several fits are joined with " or ".
  if (identification.age) return "age";
  if (identification.fits.empty()) return "unknown";
  std::string text;
  for (const AlgorithmFit& fit : identification.fits) {
    if (!text.empty()) text += " or ";
    text += fit.item;
  }
  return text;
}

// An algorithm keyed with the password: the cipher object itself for a block
// format; for RC4 and Crypto API (no object kept), the key stream over a
// head's length, which is the encryption of zeros (their decryption of a
// prefix is the prefix of their decryption).
struct Identifier::Keyed {
  std::string_view item;
  std::unique_ptr<Cipher> cipher;
  SecretBytes key_stream;
};

Identifier::Identifier(const std::u16string& password, AgeCheck is_age,
                       std::shared_ptr<const ContentJudge> judge)
    : is_age_(std::move(is_age)),
      judge_(judge ? std::move(judge) : std::make_shared<const ContentJudge>()) {
  for (const Algorithm& algorithm : Algorithms()) {
    Keyed keyed{algorithm.item, algorithm.create(), {}};
    if (keyed.cipher->HasContainer()) {
      // An empty password leaves a container cipher unkeyed instead of calling Key.
      if (!password.empty()) keyed.cipher->Key(password);
    } else {
      // Encrypting a zero buffer of kProbeHeadSize bytes leaves the bare key stream, long enough
      // for any head; the scratch copy is wiped and the cipher dropped.
      Bytes zeros(kProbeHeadSize);
      keyed.cipher->EncryptByte(zeros, password);
      keyed.key_stream.assign(zeros.begin(), zeros.end());
      SecureWipe(zeros.data(), zeros.size());
      keyed.cipher.reset();
    }
    algorithms_.push_back(std::move(keyed));
  }
}

Identifier::~Identifier() = default;

namespace {

bool IsContainerOf(const Cipher& cipher, const FileSample& sample) {
  // A container needs at least 16 bytes and a full 16-byte tail, so a 15-byte file is never a
  // container fit.
  if (sample.size < 16 || sample.head.size() < 16 || sample.tail.size() != 16) return false;
  return cipher.FitsContainer(std::span(sample.head).first<16>(),
                              std::span(sample.tail).first<16>(), sample.size);
}

}  // namespace

ContentVerdict Identifier::JudgeHead(const Keyed& algorithm, const FileSample& sample) const {
  SecretBytes plain(sample.head.begin(), sample.head.end());
  // key_stream has kProbeHeadSize bytes and the head is at most that long, so every index is in
  // range.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= algorithm.key_stream[i];
  // The flag tells the judge whether the head is only a prefix of a longer file.
  return judge_->Judge(plain, sample.size > sample.head.size());
}

Identification Identifier::Identify(const FileSample& sample) const {
  Identification result;
  // A file that passes the age test is reported as age alone, and no algorithm is tried.
  if (is_age_ && is_age_(sample.head)) {
    result.age = true;
    return result;
  }
  bool too_short_to_tell = false;
  for (const Keyed& algorithm : algorithms_) {
    if (algorithm.cipher) {
      if (IsContainerOf(*algorithm.cipher, sample)) {
        result.fits.push_back({algorithm.item, "block container"});
      }
      continue;
    }
    ContentVerdict verdict = JudgeHead(algorithm, sample);
    if (verdict.recognition == Recognition::kRecognised) {
      result.fits.push_back({algorithm.item, std::move(verdict.type)});
    }
    too_short_to_tell |= verdict.recognition == Recognition::kTooShortToTell;
  }
  // Only when nothing was recognised and some judge could not decide are all key-stream algorithms
  // listed as undecided.
  if (result.fits.empty() && too_short_to_tell) {
    for (const Keyed& algorithm : algorithms_) {
      if (!algorithm.cipher) result.fits.push_back({algorithm.item, "too short to tell"});
    }
  }
  return result;
}

}  // namespace encdec
