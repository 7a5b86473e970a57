#pragma once

// age's post-quantum recipient type: the hybrid MLKEM768-X25519 recipient
// ("age1pq1…") and identity ("AGE-SECRET-KEY-PQ-1…"). It seals the file key
// with HPKE in a stanza of its own type.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hybrid_kem.h"
#include "formats/age/recipients/x25519.h"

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

// The text age-keygen -pq writes for a new hybrid key.
SecretBytes IdentityFileText(const HybridIdentity& identity,
                             std::chrono::system_clock::time_point created);

}  // namespace encdec::age
