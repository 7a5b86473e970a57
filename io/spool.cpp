/*
 * Holds input in an unnamed temporary file, encrypted as it is written and decrypted as it is read
 * back. The constructor opens the file and builds two ChaCha20 ciphers from one random key and
 * nonce. Fill passes the input through the writing cipher into the file, then rewinds. Read passes
 * the file's bytes through the reading cipher. Each cipher's key stream advances with every byte
 * it handles, so Read recovers the input only when the file is read from the start, in order,
 * after Fill.
 */
#include "io/spool.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/stream.h"
#include "error/error.h"
#include "io/fd.h"
#include "io/interrupt.h"
#include "secure/random.h"
#include "secure/secret.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// An empty TMPDIR counts as unset.
std::filesystem::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

// ChaCha20 over the spool's bytes in order, from the start: one for writing,
// one for reading back, under the same key and nonce.
class SpoolFile::Cipher {
 public:
  Cipher(const SecretArray<std::uint8_t, 32>& key, const std::array<std::uint8_t, 16>& iv)
      : context_(EVP_CIPHER_CTX_new()) {
    // The context is freed here because the destructor does not run for a constructor that throws;
    // freeing a null context does nothing.
    if (context_ == nullptr ||
        EVP_EncryptInit_ex(context_, EVP_chacha20(), nullptr, key.data(), iv.data()) != 1) {
      EVP_CIPHER_CTX_free(context_);
      throw OwnError("Cannot set up the encryption of the temporary file");
    }
  }
  ~Cipher() { EVP_CIPHER_CTX_free(context_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // XORs the key stream into data, continuing where the last call stopped.
  void Apply(std::span<std::uint8_t> data) {
    int done = 0;
    // A stream cipher gives as many bytes as it takes, so data is transformed in place and the
    // count in done is left unread.
    if (EVP_EncryptUpdate(context_, data.data(), &done, data.data(),
                          static_cast<int>(data.size())) != 1) {
      throw OwnError("Cannot encrypt the temporary file");
    }
  }

 private:
  EVP_CIPHER_CTX* context_;
};

SpoolFile::SpoolFile() : folder_(TemporaryFolder()) {
  // O_TMPFILE opens a file with no name in the folder, and O_EXCL keeps it from ever being given
  // one.
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // Without unnamed files: a name that goes again at once.
    std::string pattern = (folder_ / ".encdec-spool-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw SystemError("Cannot create a temporary file in", Name(""), errno);
    if (::unlink(pattern.c_str()) != 0) {
      const int error = errno;
      ::close(fd_);
      throw SystemError("Cannot remove the temporary file in", Name(""), error);
    }
  }
  SecretArray<std::uint8_t, 32> key;
  std::array<std::uint8_t, 16> iv{};  // a 32-bit block counter starting at 0, then the nonce
  FillRandom(key);
  // Only the nonce past the 4-byte counter is random, so both ciphers start at block 0.
  FillRandom(std::span(iv).subspan(4));
  writing_ = std::make_unique<Cipher>(key, iv);
  // With the same key and IV, the reading cipher repeats the writing cipher's key stream, and XOR
  // with it a second time restores the input.
  reading_ = std::make_unique<Cipher>(key, iv);
}

SpoolFile::~SpoolFile() {
  ::close(fd_);
}

std::string SpoolFile::Name(const char* what) const {
  return what + QuotedName(folder_);
}

std::uint64_t SpoolFile::Fill(std::streambuf& in, std::uint64_t limit) {
  std::vector<std::uint8_t> chunk(kStreamChunk);
  std::uint64_t held = 0;
  // Each read asks for no more than limit leaves: with limit 100, one piece of at most 100 bytes
  // is read, and the loop then stops.
  while (held < limit) {
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), limit - held));
    const std::streamsize got = in.sgetn(reinterpret_cast<char*>(chunk.data()), want);
    ThrowIfInterrupted();
    if (got == 0) break;
    const std::span<std::uint8_t> piece(chunk.data(), static_cast<std::size_t>(got));
    // Each piece is encrypted in place before it reaches the file.
    writing_->Apply(piece);
    WriteFully(fd_, piece, Name("the temporary copy of standard input in "));
    held += static_cast<std::uint64_t>(got);
  }
  SecureWipe(chunk.data(), chunk.size());
  // This rewinds the file for Read; lseek returns the new offset, so any result other than 0 is a
  // failure.
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    throw SystemError("Cannot read", Name("the temporary file in "), errno);
  }
  return held;
}

std::size_t SpoolFile::Read(std::span<std::uint8_t> out) {
  const std::size_t got = ReadFully(fd_, out, Name("the temporary file in "));
  // Only the bytes actually read pass through the cipher, which keeps its key stream in step with
  // the position in the file.
  reading_->Apply(out.first(got));
  return got;
}

}  // namespace encdec
