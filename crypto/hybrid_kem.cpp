/*
 * Builds two hybrid KEMs from ML-KEM-768 and an elliptic-curve exchange. Each ends in
 * CombineSharedSecrets, which hashes both secrets, the curve ciphertext, the recipient's curve
 * public key and a label with SHA3-256. For X-Wing, PrivateKey expands a 32-byte seed with
 * SHAKE256 into the two ML-KEM seeds and the X25519 scalar, and keeps a loaded decapsulator.
 * Public keys and enc both put the ML-KEM part first and the curve part last. The P-256 variant
 * only encapsulates, with a 65-byte uncompressed point in place of the X25519 key.
 */
#include "crypto/hybrid_kem.h"

#include <algorithm>

#include "crypto/constant_time.h"
#include "crypto/p256.h"
#include "crypto/sha3.h"
#include "error/error.h"

namespace encdec::crypto {
namespace {

// X-Wing's label, the six bytes of "\.//^\".
constexpr std::array<std::uint8_t, 6> kXWingLabel = {0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};

}  // namespace

hpke::SharedSecret CombineSharedSecrets(std::span<const std::uint8_t> pq_secret,
                                        std::span<const std::uint8_t> curve_secret,
                                        std::span<const std::uint8_t> curve_ciphertext,
                                        std::span<const std::uint8_t> curve_public_key,
                                        std::span<const std::uint8_t> label) {
  hpke::SharedSecret combined;
  // The order of the inputs is part of the construction; swapping any two gives a different
  // secret.
  Sha3_256({pq_secret, curve_secret, curve_ciphertext, curve_public_key, label}, combined);
  return combined;
}

namespace xwing {

PrivateKey::PrivateKey(std::span<const std::uint8_t, kSeedSize> seed) {
  // SHAKE256(seed, 96) = d || z || X25519 secret
  SecretArray<std::uint8_t, 96> expanded;
  // Bytes 0–31 become d, 32–63 become z, and 64–95 become the X25519 scalar.
  Shake256({seed}, expanded);
  mlkem768::KeyPair pq;
  mlkem768::GenerateKeyPair(mlkem768::Seed(expanded.data(), 32),
                            mlkem768::Seed(expanded.data() + 32, 32), pq);
  // Decapsulate dereferences pq_ without a check. It relies on Load accepting the key
  // GenerateKeyPair just built, whose stored hash is the hash of its own encapsulation key.
  pq_ = mlkem768::Decapsulator::Load(pq.decapsulation_key);
  std::copy_n(expanded.begin() + 64, kKeySize, curve_secret_.begin());
  const crypto::PublicKey curve_public = X25519PublicKey(curve_secret_);
  std::copy(pq.encapsulation_key.begin(), pq.encapsulation_key.end(), public_key_.begin());
  std::copy(curve_public.begin(), curve_public.end(),
            public_key_.begin() + mlkem768::kEncapsulationKeySize);
  // The public key is published, so it is marked as public for the constant-time check even though
  // it comes from the secret seed.
  Declassify(public_key_.data(), public_key_.size());
}

std::optional<hpke::SharedSecret> PrivateKey::Decapsulate(
    std::span<const std::uint8_t, kEncSize> enc) const {
  const auto pq_ciphertext = enc.first<mlkem768::kCiphertextSize>();
  const auto curve_ciphertext = enc.last<kKeySize>();
  // ML-KEM decapsulation has no failure case, because a bad ciphertext yields the rejection key.
  // Only the X25519 half can make this return nullopt.
  const mlkem768::SharedSecret pq_secret = pq_->Decapsulate(pq_ciphertext);
  std::optional<Key> curve_secret = X25519SharedSecret(curve_secret_, curve_ciphertext);
  bool low_order = !curve_secret.has_value();
  Declassify(&low_order, sizeof low_order);  // a property of the public share
  if (low_order) return std::nullopt;
  // The recipient's own X25519 public key is the last kKeySize bytes of public_key_, matching the
  // layout built in the constructor.
  return CombineSharedSecrets(pq_secret, *curve_secret, curve_ciphertext,
                              std::span(public_key_).last<kKeySize>(), kXWingLabel);
}

bool PublicKeyIsValid(std::span<const std::uint8_t> key) {
  // Only the ML-KEM half is checked; any bytes are accepted for the X25519 half.
  return key.size() == kPublicKeySize &&
         mlkem768::EncapsulationKeyIsValid(key.first(mlkem768::kEncapsulationKeySize));
}

std::optional<Encapsulation> Encapsulate(const PublicKeyBytes& key) {
  SecretArray<std::uint8_t, 32> m;
  RandomBytes(m);
  const auto pq = mlkem768::Encapsulate(std::span(key).first<mlkem768::kEncapsulationKeySize>(), m);
  // mlkem768::Encapsulate fails only the modulus check. A key that passed PublicKeyIsValid never
  // reaches this throw, while an unchecked one throws rather than returning nullopt.
  if (!pq) throw OwnError("The ML-KEM-768 half of the recipient fails its modulus check");
  Key ephemeral;
  RandomBytes(ephemeral);
  const crypto::PublicKey curve_ciphertext = X25519PublicKey(ephemeral);
  const auto curve_public_key = std::span(key).last<kKeySize>();
  const std::optional<Key> curve_secret = X25519SharedSecret(ephemeral, curve_public_key);
  // A low-order recipient key gives nullopt, as the header states.
  if (!curve_secret) return std::nullopt;
  Encapsulation result;
  std::copy(pq->ciphertext.begin(), pq->ciphertext.end(), result.enc.begin());
  std::copy(curve_ciphertext.begin(), curve_ciphertext.end(),
            result.enc.begin() + mlkem768::kCiphertextSize);
  // The ephemeral X25519 public key serves as the curve ciphertext, both in enc and in the
  // combiner.
  result.shared_secret = CombineSharedSecrets(pq->shared_secret, *curve_secret, curve_ciphertext,
                                              curve_public_key, kXWingLabel);
  return result;
}

}  // namespace xwing

namespace mlkem768p256 {

bool PublicKeyIsValid(std::span<const std::uint8_t> key) {
  if (key.size() != kPublicKeySize) return false;
  const auto point = key.last(p256::kUncompressedSize);
  const std::optional<p256::Point> checked = p256::Uncompressed(point);
  // The point is accepted only when p256::Uncompressed yields a point whose bytes equal the input
  // exactly.
  return mlkem768::EncapsulationKeyIsValid(key.first(mlkem768::kEncapsulationKeySize)) && checked &&
         std::equal(checked->begin(), checked->end(), point.begin());
}

Encapsulation Encapsulate(const PublicKeyBytes& key) {
  SecretArray<std::uint8_t, 32> m;
  RandomBytes(m);
  const auto pq = mlkem768::Encapsulate(std::span(key).first<mlkem768::kEncapsulationKeySize>(), m);
  if (!pq) throw OwnError("The ML-KEM-768 half of the recipient fails its modulus check");
  // Unlike the X-Wing version, this returns no nullopt; the curve half is passed to ExchangeWith
  // as given.
  p256::Point curve_public_key;
  std::copy_n(key.begin() + mlkem768::kEncapsulationKeySize, p256::kUncompressedSize,
              curve_public_key.begin());
  const p256::Exchange exchange = p256::ExchangeWith(curve_public_key);
  Encapsulation result;
  std::copy(pq->ciphertext.begin(), pq->ciphertext.end(), result.enc.begin());
  std::copy(exchange.ephemeral.begin(), exchange.ephemeral.end(),
            result.enc.begin() + mlkem768::kCiphertextSize);
  // The distinct label kLabel keeps this combiner's output apart from X-Wing's, even for equal
  // inputs.
  result.shared_secret = CombineSharedSecrets(pq->shared_secret, exchange.shared_x,
                                              exchange.ephemeral, curve_public_key, kLabel);
  return result;
}

}  // namespace mlkem768p256
}  // namespace encdec::crypto
