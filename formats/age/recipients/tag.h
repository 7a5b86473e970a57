#pragma once

// age's tagged recipient types, for keys held in hardware and for encryption
// only: P-256 ("age1tag1…") and MLKEM768-P256 ("age1tagpq1…"). Each seals the
// file key with HPKE in a stanza of its own type, tagged so that the hardware
// can tell its stanzas without trying them.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hybrid_kem.h"
#include "crypto/p256.h"
#include "formats/age/recipients/recipient.h"

namespace encdec::age {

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

}  // namespace encdec::age
