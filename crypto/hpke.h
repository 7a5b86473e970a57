#pragma once

// HPKE (RFC 9180) in base mode for a single message, with HKDF-SHA256 and
// ChaCha20-Poly1305, over a KEM whose shared secret is given: what age's
// post-quantum and tagged stanzas seal their file key with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/primitives.h"
#include "secure/secret.h"

namespace encdec::crypto::hpke {

inline constexpr std::uint16_t kMlKem768X25519 = 0x647a;
inline constexpr std::uint16_t kMlKem768P256 = 0x0050;
inline constexpr std::uint16_t kDhKemP256 = 0x0010;

inline constexpr std::size_t kSharedSecretSize = 32;
using SharedSecret = SecretArray<std::uint8_t, kSharedSecretSize>;
using SealedSecret16 = std::array<std::uint8_t, kSecret16Size + kTagSize>;

// The suite identifier of the KEM alone ("KEM" || kem_id), which DHKEM's own
// derivation uses.
std::array<std::uint8_t, 5> KemSuiteId(std::uint16_t kem_id);

// LabeledExtract and LabeledExpand under a suite identifier.
SecretArray<std::uint8_t, 32> LabeledExtract(std::span<const std::uint8_t> suite_id,
                                             std::span<const std::uint8_t> salt,
                                             std::string_view label,
                                             std::span<const std::uint8_t> ikm);
void LabeledExpand(std::span<const std::uint8_t> suite_id, std::span<const std::uint8_t, 32> prk,
                   std::string_view label, std::span<const std::uint8_t> info,
                   std::span<std::uint8_t> out);

// SealBase's ciphertext of a 16-byte secret such as a file key (aad empty,
// sequence number 0), for the KEM's shared secret; enc travels beside it.
SealedSecret16 Seal(std::uint16_t kem_id, const SharedSecret& shared_secret, std::string_view info,
                    const Secret16& secret);
// OpenBase; nullopt when the ciphertext does not authenticate.
std::optional<Secret16> Open(std::uint16_t kem_id, const SharedSecret& shared_secret,
                             std::string_view info, std::span<const std::uint8_t> ciphertext);

}  // namespace encdec::crypto::hpke
