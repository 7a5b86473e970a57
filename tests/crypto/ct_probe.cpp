// Runs ML-KEM-768 decapsulation and the hybrid (X-Wing + HPKE) unwrap with
// their secrets marked undefined for valgrind's memcheck: any branch or
// memory index that depends on a secret is then reported (the ctgrind
// technique). Results are marked defined again before they are compared.
#include <valgrind/memcheck.h>

#include <cstdio>

#include "crypto/hpke.h"
#include "crypto/hybrid_kem.h"
#include "crypto/mlkem768.h"

namespace encdec::crypto {
namespace {

constexpr std::size_t kSecretVectorSize = 1152;  // the secret vector s at the front of dk
constexpr std::size_t kRejectionSeedOffset = 2368;

template <class Bytes>
void MarkSecret(Bytes& bytes, std::size_t offset, std::size_t size) {
  VALGRIND_MAKE_MEM_UNDEFINED(bytes.data() + offset, size);
}

template <class Bytes>
void MarkPublic(const Bytes& bytes) {
  VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
}

int DecapsulateMlKem() {
  mlkem768::KeyPair pair;
  const std::array<std::uint8_t, 32> d{1}, z{2}, m{3};
  mlkem768::GenerateKeyPair(d, z, pair);
  const auto encapsulation = *mlkem768::Encapsulate(pair.encapsulation_key, m);
  auto tampered = encapsulation.ciphertext;
  tampered[100] ^= 1;
  MarkSecret(pair.decapsulation_key, 0, kSecretVectorSize);
  MarkSecret(pair.decapsulation_key, kRejectionSeedOffset, 32);
  auto valid = *mlkem768::Decapsulate(pair.decapsulation_key, encapsulation.ciphertext);
  auto rejected = *mlkem768::Decapsulate(pair.decapsulation_key, tampered);
  MarkPublic(valid);
  MarkPublic(rejected);
  const bool right = valid == encapsulation.shared_secret && rejected != valid;
  std::printf("ML-KEM-768 decapsulation: %s\n", right ? "right" : "WRONG");
  return right ? 0 : 1;
}

int UnwrapHybrid() {
  std::array<std::uint8_t, 32> seed{4};
  const xwing::PrivateKey reference(seed);
  const auto encapsulation = *xwing::Encapsulate(reference.PublicKey());
  Secret16 secret;
  secret.fill(7);
  const auto sealed =
      hpke::Seal(hpke::kMlKem768X25519, encapsulation.shared_secret, "info", secret);

  MarkSecret(seed, 0, seed.size());
  const xwing::PrivateKey key(seed);
  auto shared = key.Decapsulate(encapsulation.enc);
  const bool decapsulated = shared.has_value();
  std::optional<Secret16> opened;
  if (decapsulated) opened = hpke::Open(hpke::kMlKem768X25519, *shared, "info", sealed);
  if (opened) MarkPublic(*opened);
  const bool right = opened && *opened == secret;
  std::printf("X-Wing and HPKE unwrap: %s\n", right ? "right" : "WRONG");
  return right ? 0 : 1;
}

}  // namespace

// A branch on a secret on purpose: its report shows that the marking works,
// so that a run without reports elsewhere means something.
__attribute__((noinline)) int ControlLeak() {
  std::array<std::uint8_t, 1> secret{5};
  MarkSecret(secret, 0, 1);
  volatile int taken = 0;
  if (secret[0] == 5) taken = 1;
  return taken == 1 ? 0 : 0;
}

}  // namespace encdec::crypto

int main() {
  return encdec::crypto::ControlLeak() | encdec::crypto::DecapsulateMlKem() |
         encdec::crypto::UnwrapHybrid();
}
