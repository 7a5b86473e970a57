// DES container encryption and decryption over 64 MiB beside OpenSSL's DES-CBC
// with a zero IV over the same number of bytes.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level DES_* calls are deprecated in OpenSSL 3
#include <openssl/des.h>

#include <algorithm>

#include "bench/container_bench.h"
#include "ciphers/des/des.h"

namespace {

using encdec::Des;
using encdec::Direction;

// These eight characters are the same as the eight DES key bytes below.
const std::u16string kPassword = u"benchmk!";
constexpr DES_cblock kKey = {'b', 'e', 'n', 'c', 'h', 'm', 'k', '!'};

void OpenSslDesCbc(benchmark::State& state, int direction) {
  DES_cblock key;
  std::copy(std::begin(kKey), std::end(kKey), key);
  DES_key_schedule schedule;
  // The unchecked call skips the parity and weak-key tests, so the ASCII bytes are used as given.
  // The schedule is built once, outside the timing.
  DES_set_key_unchecked(&key, &schedule);
  // Using the stored container means both sides chain the same number of 8-byte blocks.
  const encdec::Bytes& input = bench::StoredContainer<Des>(kPassword);
  encdec::Bytes output(input.size());
  for (auto _ : state) {
    // DES_ncbc_encrypt writes the last ciphertext block back into iv, so the IV is reset on each
    // pass.
    DES_cblock iv = {};
    DES_ncbc_encrypt(input.data(), output.data(), static_cast<long>(input.size()), &schedule, &iv,
                     direction);
    benchmark::DoNotOptimize(output.data());
  }
  // This reports kDataBytes per iteration, like the container runs.
  bench::Report(state);
}

void BM_DesContainerEncrypt(benchmark::State& state) {
  bench::OurContainer<Des>(state, kPassword, Direction::kEncrypt);
}
void BM_DesContainerDecrypt(benchmark::State& state) {
  bench::OurContainer<Des>(state, kPassword, Direction::kDecrypt);
}
void BM_OpenSslDesCbcEncrypt(benchmark::State& state) {
  OpenSslDesCbc(state, DES_ENCRYPT);
}
void BM_OpenSslDesCbcDecrypt(benchmark::State& state) {
  OpenSslDesCbc(state, DES_DECRYPT);
}

// The benchmarks are registered in pairs, ours then OpenSSL's, by wall clock in milliseconds.
BENCHMARK(BM_DesContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDesCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DesContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDesCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
