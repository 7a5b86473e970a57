// Blowfish container encryption and decryption over 64 MiB beside OpenSSL's
// BF-CBC with a zero IV over the same number of bytes.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level BF_* calls are deprecated in OpenSSL 3
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <random>
#include <string>

#include "ciphers/blowfish/blowfish.h"

namespace {

constexpr std::size_t kDataBytes = std::size_t{64} << 20;
const std::u16string kPassword = u"benchmark password";
const std::string kKey = "benchmark password";

const encdec::Bytes& PlainData() {
  static const encdec::Bytes data = [] {
    encdec::Bytes bytes(kDataBytes);
    std::mt19937 gen(42);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
  }();
  return data;
}

const encdec::Bytes& StoredContainer() {
  static const encdec::Bytes container = [] {
    encdec::Bytes bytes = PlainData();
    encdec::BlowFish cipher;
    cipher.EncryptByte(bytes, kPassword);
    return bytes;
  }();
  return container;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

// Copies source into buffer outside the timing, with room for the container.
void Refill(benchmark::State& state, encdec::Bytes& buffer, const encdec::Bytes& source) {
  state.PauseTiming();
  buffer.reserve(StoredContainer().size());
  buffer = source;
  state.ResumeTiming();
}

void BM_BlowFishContainerEncrypt(benchmark::State& state) {
  encdec::BlowFish cipher;
  cipher.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    Refill(state, buffer, PlainData());
    cipher.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

void BM_BlowFishContainerDecrypt(benchmark::State& state) {
  encdec::BlowFish cipher;
  cipher.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    Refill(state, buffer, StoredContainer());
    cipher.DecryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// The peer runs over the container's length so both sides chain the same blocks.
void OpenSslBfCbc(benchmark::State& state, int direction) {
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(kKey.size()),
             reinterpret_cast<const unsigned char*>(kKey.data()));
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  for (auto _ : state) {
    unsigned char iv[8] = {};
    BF_cbc_encrypt(input.data(), output.data(), static_cast<long>(input.size()), &key, iv,
                   direction);
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

void BM_OpenSslBfCbcEncrypt(benchmark::State& state) {
  OpenSslBfCbc(state, BF_ENCRYPT);
}
void BM_OpenSslBfCbcDecrypt(benchmark::State& state) {
  OpenSslBfCbc(state, BF_DECRYPT);
}

BENCHMARK(BM_BlowFishContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslBfCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlowFishContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslBfCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
