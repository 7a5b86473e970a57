#pragma once

// The hybrid KEMs of age's post-quantum recipients: MLKEM768-X25519 (X-Wing)
// with its private key, and MLKEM768-P256 for encapsulation. Each combines
// ML-KEM-768 with an elliptic-curve exchange into one shared secret.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/hpke.h"
#include "crypto/mlkem768.h"
#include "crypto/primitives.h"
#include "secure/secret.h"

namespace encdec::crypto {

// SHA3-256(ss_PQ || ss_T || ct_T || ek_T || label).
hpke::SharedSecret CombineSharedSecrets(std::span<const std::uint8_t> pq_secret,
                                        std::span<const std::uint8_t> curve_secret,
                                        std::span<const std::uint8_t> curve_ciphertext,
                                        std::span<const std::uint8_t> curve_public_key,
                                        std::span<const std::uint8_t> label);

namespace xwing {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kPublicKeySize = mlkem768::kEncapsulationKeySize + kKeySize;  // 1216
inline constexpr std::size_t kEncSize = mlkem768::kCiphertextSize + kKeySize;              // 1120

using PublicKeyBytes = std::array<std::uint8_t, kPublicKeySize>;
using Enc = std::array<std::uint8_t, kEncSize>;

// Both halves of a key pair, expanded from its 32-byte seed once.
class PrivateKey {
 public:
  explicit PrivateKey(std::span<const std::uint8_t, kSeedSize> seed);
  const PublicKeyBytes& PublicKey() const { return public_key_; }
  // nullopt when the X25519 half of enc is a low-order point.
  std::optional<hpke::SharedSecret> Decapsulate(std::span<const std::uint8_t, kEncSize> enc) const;

 private:
  std::optional<mlkem768::Decapsulator> pq_;
  Key curve_secret_;
  PublicKeyBytes public_key_;
};

// The ML-KEM half passes its modulus check.
bool PublicKeyIsValid(std::span<const std::uint8_t> key);

struct Encapsulation {
  Enc enc;
  hpke::SharedSecret shared_secret;
};
// For a valid key; nullopt when its X25519 half is a low-order point.
std::optional<Encapsulation> Encapsulate(const PublicKeyBytes& key);

}  // namespace xwing

namespace mlkem768p256 {

inline constexpr std::size_t kPublicKeySize = mlkem768::kEncapsulationKeySize + 65;  // 1249
inline constexpr std::size_t kEncSize = mlkem768::kCiphertextSize + 65;              // 1153
inline constexpr std::array<std::uint8_t, 13> kLabel = {'M', 'L', 'K', 'E', 'M', '7', '6',
                                                        '8', '-', 'P', '2', '5', '6'};

using PublicKeyBytes = std::array<std::uint8_t, kPublicKeySize>;
using Enc = std::array<std::uint8_t, kEncSize>;

// The ML-KEM half passes its modulus check and the P-256 half is an
// uncompressed point of the curve.
bool PublicKeyIsValid(std::span<const std::uint8_t> key);

struct Encapsulation {
  Enc enc;
  hpke::SharedSecret shared_secret;
};
Encapsulation Encapsulate(const PublicKeyBytes& key);

}  // namespace mlkem768p256

}  // namespace encdec::crypto
