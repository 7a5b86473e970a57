#pragma once

// The age v1 file format (age-encryption.org/v1): streaming encryption to
// X25519 recipients or with a passphrase, and decryption with identities or a
// passphrase, binary or in the ASCII armor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "contract/stream.h"
#include "formats/age/format/armor.h"
#include "formats/age/format/header.h"
#include "formats/age/format/payload.h"
#include "formats/age/recipients/keys.h"

namespace encdec::age {

using RecipientPtr = std::shared_ptr<const Recipient>;
using IdentityPtr = std::shared_ptr<const Identity>;

enum class Armor { kBinary, kArmored };

// What the first bytes of a file show it to be.
enum class AgeKind { kNotAge, kBinary, kArmored };
// Enough bytes for DetectAge: the armor line after up to 1 KiB of whitespace.
inline constexpr std::size_t kDetectSize = 1024 + 64;
// Reads the start of a file (kDetectSize bytes, or all of a shorter file).
AgeKind DetectAge(std::span<const std::uint8_t> start);

// Encrypts a stream to recipients. The header (with every recipient's
// stanza, and for a passphrase the scrypt work) is made at construction.
class Encryptor final : public StreamTransform {
 public:
  // Throws Error when there is no recipient, or a passphrase recipient is not
  // the only one.
  Encryptor(std::vector<RecipientPtr> recipients, Armor armor);

  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override;
  void Finish(const ByteSink& sink) override;

 private:
  void Emit(std::span<const std::uint8_t> bytes, const ByteSink& sink);
  void EmitHeader(const ByteSink& sink);

  std::string header_;  // the header and the payload nonce, until emitted
  bool header_emitted_ = false;
  std::optional<PayloadSealer> payload_;
  std::optional<ArmorWriter> armor_;
  ByteSink binary_sink_;
  const ByteSink* sink_ = nullptr;
};

// Decrypts a stream, binary or armored (told apart by its first bytes). No
// plaintext is emitted before the header's MAC is verified, and then only
// authenticated 64 KiB chunks. Every failure throws Error saying what is
// wrong and what to do; plaintext already emitted must then be discarded.
class Decryptor final : public StreamTransform {
 public:
  explicit Decryptor(std::vector<IdentityPtr> identities);

  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override;
  void Finish(const ByteSink& sink) override;

 private:
  void Detect(std::span<const std::uint8_t> input, const ByteSink& sink);
  void Binary(std::span<const std::uint8_t> input, const ByteSink& sink);
  void Unlock();

  std::vector<IdentityPtr> identities_;
  AgeKind kind_ = AgeKind::kNotAge;  // until the first bytes decide
  Bytes start_;                      // the first bytes, while undecided
  std::optional<ArmorReader> armor_;
  HeaderParser header_;
  std::uint8_t nonce_[kPayloadNonceSize];
  std::size_t nonce_size_ = 0;
  std::optional<FileKey> file_key_;
  std::optional<PayloadOpener> payload_;
  ByteSink binary_sink_;
  const ByteSink* sink_ = nullptr;
};

// Convenience: an encryptor to X25519 recipients, or with a passphrase.
std::unique_ptr<Encryptor> EncryptTo(std::span<const X25519Recipient> recipients, Armor armor);
std::unique_ptr<Encryptor> EncryptWithPassphrase(SecretBytes passphrase, Armor armor,
                                                 int work_factor = kDefaultScryptWorkFactor);
// A decryptor with identities, and optionally a passphrase source asked only
// if the file turns out to be passphrase-encrypted.
std::unique_ptr<Decryptor> DecryptWith(std::span<const X25519Identity> identities,
                                       PassphraseSource passphrase = {});
std::unique_ptr<Decryptor> DecryptWithPassphrase(SecretBytes passphrase,
                                                 int max_work_factor = kMaxScryptWorkFactor);

}  // namespace encdec::age
