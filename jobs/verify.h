#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "contract/cipher.h"
#include "jobs/codec.h"

namespace encdec {

// A SHA-256 digest of a plaintext, taken as it streams by.
using PlainDigest = std::array<std::uint8_t, 32>;

class DigestTaker {
 public:
  DigestTaker();
  ~DigestTaker();
  DigestTaker(const DigestTaker&) = delete;
  DigestTaker& operator=(const DigestTaker&) = delete;

  void Add(std::span<const std::uint8_t> bytes);
  PlainDigest Finish();

 private:
  void* context_;
};

// Each reads the file of that name in the folder open on folder_fd, without
// following a link there, when folder_fd is given (a JobFolder's).

// The digest of an age file's plaintext, decrypted from disk with the
// settings' identities. Throws when it does not decrypt.
PlainDigest AgePlainDigest(const std::filesystem::path& file, const AgeSettings& settings,
                           int folder_fd = -1);

// The digest of a legacy file's plaintext under the password.
PlainDigest LegacyPlainDigest(const std::filesystem::path& file, Cipher& cipher,
                              const PasswordForms& password, int folder_fd = -1);

// Whether a file is a complete, well-formed binary age file whose header has
// one stanza per recipient of the settings (of the same kind: a passphrase's
// or keys'), and whose payload's length is that of a whole sealed payload.
// Nothing is decrypted: this is what can be said without a key.
bool WellFormedAgeFileFor(const std::filesystem::path& file, const AgeSettings& settings,
                          int folder_fd = -1);

// Makes a removal or a new name in a file's folder durable.
void SyncFolderOf(const std::filesystem::path& file);

}  // namespace encdec
