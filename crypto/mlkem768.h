#pragma once

// ML-KEM-768 (FIPS 203): key generation from seeds, encapsulation with given
// randomness, and decapsulation with implicit rejection. Constant time in
// every secret; the input checks of FIPS 203 section 7 are made.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "secure/secret.h"

namespace encdec::crypto::mlkem768 {

inline constexpr std::size_t kEncapsulationKeySize = 1184;
inline constexpr std::size_t kDecapsulationKeySize = 2400;
inline constexpr std::size_t kCiphertextSize = 1088;
inline constexpr std::size_t kSharedSecretSize = 32;
inline constexpr std::size_t kSeedSize = 32;

using EncapsulationKey = std::array<std::uint8_t, kEncapsulationKeySize>;
using DecapsulationKey = SecretArray<std::uint8_t, kDecapsulationKeySize>;
using Ciphertext = std::array<std::uint8_t, kCiphertextSize>;
using SharedSecret = SecretArray<std::uint8_t, kSharedSecretSize>;
using Seed = std::span<const std::uint8_t, kSeedSize>;

struct KeyPair {
  EncapsulationKey encapsulation_key;
  DecapsulationKey decapsulation_key;
};

struct Encapsulation {
  Ciphertext ciphertext;
  SharedSecret shared_secret;
};

// ML-KEM.KeyGen_internal(d, z).
void GenerateKeyPair(Seed d, Seed z, KeyPair& out);
// The same from the 64-byte seed d || z; false for a seed of another length.
bool GenerateKeyPair(std::span<const std::uint8_t> seed, KeyPair& out);

// The modulus check: 1184 bytes whose twelve-bit coefficients are all below q.
bool EncapsulationKeyIsValid(std::span<const std::uint8_t> key);

// ML-KEM.Encaps_internal(ek, m); nullopt when the key fails its check.
std::optional<Encapsulation> Encapsulate(std::span<const std::uint8_t> key, Seed m);

// ML-KEM.Decaps_internal(dk, c); nullopt when the key or the ciphertext has
// the wrong length or the key's embedded hash does not match. A ciphertext
// that was not made for the key yields the implicit-rejection secret.
std::optional<SharedSecret> Decapsulate(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> ciphertext);

// A decapsulation key loaded once (checked, its vectors decoded, its matrix
// made) for many decapsulations.
class Decapsulator {
 public:
  // nullopt as for Decapsulate.
  static std::optional<Decapsulator> Load(std::span<const std::uint8_t> key);
  Decapsulator(Decapsulator&&) noexcept;
  Decapsulator& operator=(Decapsulator&&) noexcept;
  ~Decapsulator();
  SharedSecret Decapsulate(std::span<const std::uint8_t, kCiphertextSize> ciphertext) const;

 private:
  struct State;
  explicit Decapsulator(std::unique_ptr<const State> state);
  std::unique_ptr<const State> state_;
};

}  // namespace encdec::crypto::mlkem768
