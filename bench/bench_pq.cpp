// Post-quantum age: ML-KEM-768 key generation, encapsulation and
// decapsulation (bench/run_pq.sh races them against noble's in the same run),
// and decrypting a 1 KiB age file with a hybrid identity beside an X25519 one.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "crypto/mlkem768.h"
#include "formats/age/age.h"
#include "formats/age/recipients/pq_keys.h"

namespace {

using encdec::Bytes;
namespace age = encdec::age;
namespace mlkem = encdec::crypto::mlkem768;

const std::array<std::uint8_t, 32> kD{1}, kZ{2}, kM{3};

void BM_MlKem768KeyGen(benchmark::State& state) {
  mlkem::KeyPair pair;
  for (auto _ : state) {
    mlkem::GenerateKeyPair(kD, kZ, pair);
    benchmark::DoNotOptimize(pair.encapsulation_key.data());
  }
}

void BM_MlKem768Encaps(benchmark::State& state) {
  mlkem::KeyPair pair;
  mlkem::GenerateKeyPair(kD, kZ, pair);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mlkem::Encapsulate(pair.encapsulation_key, kM));
  }
}

void BM_MlKem768Decaps(benchmark::State& state) {
  mlkem::KeyPair pair;
  mlkem::GenerateKeyPair(kD, kZ, pair);
  const auto encapsulation = *mlkem::Encapsulate(pair.encapsulation_key, kM);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mlkem::Decapsulate(pair.decapsulation_key, encapsulation.ciphertext));
  }
}

Bytes Collect(encdec::StreamTransform& stream, const Bytes& input) {
  Bytes out;
  const encdec::ByteSink sink = [&out](std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
  };
  stream.Update(input, sink);
  stream.Finish(sink);
  return out;
}

// A 1 KiB file decrypted with an identity read once, as a command reads its
// identity file once for many files.
template <class Identity>
void BM_AgeDecrypt1KiB(benchmark::State& state) {
  const auto identity = std::make_shared<const Identity>(Identity::Generate());
  const Bytes plain(1024, 'p');
  age::Encryptor encryptor(
      {std::make_shared<decltype(identity->ToRecipient())>(identity->ToRecipient())},
      age::Armor::kBinary);
  const Bytes file = Collect(encryptor, plain);
  for (auto _ : state) {
    age::Decryptor decryptor({identity});
    benchmark::DoNotOptimize(Collect(decryptor, file));
  }
}

BENCHMARK(BM_MlKem768KeyGen);
BENCHMARK(BM_MlKem768Encaps);
BENCHMARK(BM_MlKem768Decaps);
BENCHMARK(BM_AgeDecrypt1KiB<age::X25519Identity>)->Name("BM_AgeDecrypt1KiB/X25519");
BENCHMARK(BM_AgeDecrypt1KiB<age::HybridIdentity>)->Name("BM_AgeDecrypt1KiB/Hybrid");

}  // namespace

BENCHMARK_MAIN();
