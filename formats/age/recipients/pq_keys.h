#pragma once

// age's post-quantum and tagged recipient types: the hybrid MLKEM768-X25519
// recipient ("age1pq1…") and identity ("AGE-SECRET-KEY-PQ-1…"), and the
// tagged recipients for keys held in hardware, P-256 ("age1tag1…") and
// MLKEM768-P256 ("age1tagpq1…"), for encryption only. Each seals the file
// key with HPKE in a stanza of its own type.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hybrid_kem.h"
#include "crypto/p256.h"
#include "formats/age/recipients/keys.h"

namespace encdec::age {

class HybridRecipient final : public Recipient {
 public:
  explicit HybridRecipient(const xwing::PublicKeyBytes& key) : key_(key) {}
  // Throws Error naming what is wrong.
  static HybridRecipient Parse(std::string_view text);

  std::string Encode() const;
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;
  std::vector<std::string> Labels() const override { return {std::string(kPostQuantumLabel)}; }
  bool operator==(const HybridRecipient& other) const { return key_ == other.key_; }

 private:
  xwing::PublicKeyBytes key_;
};

class HybridIdentity final : public Identity {
 public:
  static HybridIdentity Generate();
  // Throws Error without repeating the (secret) text.
  static HybridIdentity Parse(std::string_view text);

  SecretBytes Encode() const;
  HybridRecipient ToRecipient() const { return HybridRecipient(key_->PublicKey()); }
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override;
  std::string RecipientText() const override { return ToRecipient().Encode(); }

 private:
  explicit HybridIdentity(std::span<const std::uint8_t, xwing::kSeedSize> seed);
  Key seed_;
  // Expanded once: the key pair is a few KiB, shared by copies.
  std::shared_ptr<const xwing::PrivateKey> key_;
};

// A P-256 key in hardware, by its compressed point.
class TagRecipient final : public Recipient {
 public:
  static TagRecipient Parse(std::string_view text);
  std::string Encode() const;
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;

 private:
  TagRecipient(std::span<const std::uint8_t> compressed, const p256::Point& point);
  std::array<std::uint8_t, p256::kCompressedSize> compressed_;
  p256::Point point_;
};

// An ML-KEM-768 and P-256 key pair in hardware.
class HybridTagRecipient final : public Recipient {
 public:
  static HybridTagRecipient Parse(std::string_view text);
  std::string Encode() const;
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;
  std::vector<std::string> Labels() const override { return {std::string(kPostQuantumLabel)}; }

 private:
  explicit HybridTagRecipient(const mlkem768p256::PublicKeyBytes& key) : key_(key) {}
  mlkem768p256::PublicKeyBytes key_;
};

// The text age-keygen -pq writes for a new hybrid key.
SecretBytes IdentityFileText(const HybridIdentity& identity,
                             std::chrono::system_clock::time_point created);

}  // namespace encdec::age
