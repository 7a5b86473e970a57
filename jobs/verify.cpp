/*
 * Computes SHA-256 digests of a file's decrypted plaintext, checks an age file's shape without a
 * key, and makes folder changes durable. DigestThrough opens the file for decryption, and
 * Transform streams it through a decrypting codec into a DigestOutput, which hashes each chunk and
 * keeps nothing. AgePlainDigest and LegacyPlainDigest differ only in the codec they build and the
 * cipher they hand to the input. DigestTaker owns an OpenSSL EVP context from construction to
 * destruction. Add feeds that context, and Finish produces the digest.
 */
#include "jobs/verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "error/error.h"
#include "formats/age/format/header.h"
#include "formats/age/format/payload.h"
#include "formats/age/recipients/keys.h"
#include "io/fd.h"
#include "jobs/transform.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// Closes a descriptor when it goes out of scope.
class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int fd) : fd_(fd) {}
  ~ClosedAtEnd() { ::close(fd_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int fd_;
};

// A job output that only takes a digest of what it is given.
class DigestOutput final : public JobOutput {
 public:
  // Each chunk the codec writes goes straight into the hash. Commit has nothing to do because
  // nothing is stored.
  void Write(std::span<const std::uint8_t> data) override { digest_.Add(data); }
  void Commit() override {}
  PlainDigest Finish() { return digest_.Finish(); }

 private:
  DigestTaker digest_;
};

PlainDigest DigestThrough(Codec& codec, const std::filesystem::path& file, const Cipher* cipher,
                          int folder_fd) {
  mode_t mode = 0;
  const std::unique_ptr<JobInput> input =
      OpenFileInput(cipher, Direction::kDecrypt, file, &mode, {}, folder_fd);
  DigestOutput output;
  Transform(codec, *input, output);
  return output.Finish();
}

// Whether a payload of this many bytes (after the header) is a whole one: the
// nonce, full sealed chunks, and a last chunk that is not empty unless it is
// the only one.
bool WholePayloadLength(std::uint64_t length) {
  // For example, a sealed length of kSealedChunkSize + kTagSize leaves last = kTagSize with sealed
  // > kSealedChunkSize, so it needs kTagSize + 1 and fails: an empty chunk after a full one. A
  // lone chunk of exactly kTagSize passes: that is an empty plaintext.
  if (length < age::kPayloadNonceSize + age::kTagSize) return false;
  const std::uint64_t sealed = length - age::kPayloadNonceSize;
  const std::uint64_t last = sealed % age::kSealedChunkSize;
  // The first check already makes sealed nonzero here, so this is at least one full chunk.
  if (last == 0) return true;  // ends with a full chunk
  return last >= age::kTagSize + (sealed > age::kSealedChunkSize ? 1 : 0);
}

}  // namespace

// The constructor throws when the context cannot be made or initialised, so any DigestTaker that
// exists has a working context.
DigestTaker::DigestTaker() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    throw OwnError("cannot start a SHA-256 digest");
  }
}

DigestTaker::~DigestTaker() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void DigestTaker::Add(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

PlainDigest DigestTaker::Finish() {
  PlainDigest digest{};
  unsigned size = 0;
  // SHA-256 fills exactly the 32 bytes of PlainDigest, so the size it reports is not needed.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &size);
  return digest;
}

PlainDigest AgePlainDigest(const std::filesystem::path& file, const AgeSettings& settings,
                           int folder_fd) {
  // The age codec does all of the decryption, so no cipher is passed to the input.
  const std::unique_ptr<Codec> codec = AgeCodec(settings, Direction::kDecrypt);
  return DigestThrough(*codec, file, nullptr, folder_fd);
}

PlainDigest LegacyPlainDigest(const std::filesystem::path& file, Cipher& cipher,
                              const PasswordForms& password, int folder_fd) {
  const std::unique_ptr<Codec> codec = CipherCodec(cipher, Direction::kDecrypt, password);
  return DigestThrough(*codec, file, &cipher, folder_fd);
}

bool WellFormedAgeFileFor(const std::filesystem::path& file, const AgeSettings& settings,
                          int folder_fd) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  // With a folder descriptor, only the final name is opened relative to it. O_NOFOLLOW refuses a
  // link at that name, and a failed open counts as not well formed.
  const int fd = folder_fd >= 0 ? ::openat(folder_fd, file.filename().c_str(), kFlags)
                                : ::open(file.c_str(), kFlags);
  if (fd < 0) return false;
  const ClosedAtEnd guard(fd);
  age::HeaderParser parser;
  std::uint64_t header_size = 0;
  std::uint8_t buffer[4096];
  try {
    // Only the bytes the parser reports as used are counted into header_size, so payload bytes
    // read along with the header are left out. A read that returns 0 means the file ended inside
    // the header.
    while (!parser.Complete()) {
      const std::size_t n = ReadSome(fd, buffer, QuotedName(file));
      if (n == 0) return false;
      const std::size_t used = parser.Consume({buffer, n});
      header_size += used;
    }
  } catch (const std::exception&) {
    // Read and parse errors both mean the file is not well formed.
    return false;
  }
  struct stat st {};
  // The size is taken from the same descriptor the header was read from.
  if (::fstat(fd, &st) != 0) return false;
  const auto& stanzas = parser.Result().stanzas;
  if (stanzas.size() != settings.recipients.size()) return false;
  // Passphrase mode means a single passphrase recipient, and then every stanza must be scrypt.
  // Otherwise none may be.
  const bool passphrase =
      settings.recipients.size() == 1 && settings.recipients.front()->IsPassphrase();
  for (const age::Stanza& stanza : stanzas) {
    if ((stanza.type == "scrypt") != passphrase) return false;
  }
  // The payload length is whatever the file holds beyond the parsed header.
  return WholePayloadLength(static_cast<std::uint64_t>(st.st_size) - header_size);
}

void SyncFolderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  // A bare file name lives in the current folder.
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SystemError("Cannot open", QuotedName(folder), errno);
  const ClosedAtEnd guard(fd);
  // Syncing the folder itself is what makes a removal or a new name in it durable.
  if (::fsync(fd) != 0) throw SystemError("Cannot sync", QuotedName(folder), errno);
}

}  // namespace encdec
