// Blowfish container encryption and decryption over 64 MiB beside OpenSSL's
// BF-CBC with a zero IV over the same number of bytes.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level BF_* calls are deprecated in OpenSSL 3
#include <openssl/blowfish.h>

#include "bench/container_bench.h"
#include "ciphers/blowfish/blowfish.h"

namespace {

using encdec::BlowFish;
using encdec::Direction;

// Our BlowFish is keyed from this UTF-16 form through PasswordBytes, while OpenSSL is keyed with
// the narrow string below, which has the same characters.
const std::u16string kPassword = u"benchmark password";
const std::string kKey = "benchmark password";

// OpenSSL runs over the stored container rather than PlainData, so its byte count equals what our
// cipher chains. The direction argument is BF_ENCRYPT or BF_DECRYPT.
void OpenSslBfCbc(benchmark::State& state, int direction) {
  // The key schedule is built once, outside the timed loop.
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(kKey.size()),
             reinterpret_cast<const unsigned char*>(kKey.data()));
  const encdec::Bytes& input = bench::StoredContainer<BlowFish>(kPassword);
  encdec::Bytes output(input.size());
  for (auto _ : state) {
    // BF_cbc_encrypt writes the last block back into iv, so the IV is zeroed on each pass and
    // every run starts from the same state.
    unsigned char iv[8] = {};
    BF_cbc_encrypt(input.data(), output.data(), static_cast<long>(input.size()), &key, iv,
                   direction);
    benchmark::DoNotOptimize(output.data());
  }
  // This counts kDataBytes per iteration, the same figure our container runs report.
  bench::Report(state);
}

void BM_BlowFishContainerEncrypt(benchmark::State& state) {
  bench::OurContainer<BlowFish>(state, kPassword, Direction::kEncrypt);
}
void BM_BlowFishContainerDecrypt(benchmark::State& state) {
  bench::OurContainer<BlowFish>(state, kPassword, Direction::kDecrypt);
}
void BM_OpenSslBfCbcEncrypt(benchmark::State& state) {
  OpenSslBfCbc(state, BF_ENCRYPT);
}
void BM_OpenSslBfCbcDecrypt(benchmark::State& state) {
  OpenSslBfCbc(state, BF_DECRYPT);
}

// The benchmarks are registered in pairs, ours then OpenSSL's, timed by wall clock in
// milliseconds.
BENCHMARK(BM_BlowFishContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslBfCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlowFishContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslBfCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
