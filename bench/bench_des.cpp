// DES container encryption and decryption over 64 MiB beside OpenSSL's DES-CBC
// with a zero IV over the same number of bytes.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level DES_* calls are deprecated in OpenSSL 3
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstdint>
#include <random>
#include <string>

#include "ciphers/des/des.h"

namespace {

constexpr std::size_t kDataBytes = std::size_t{64} << 20;
const std::u16string kPassword = u"benchmk!";
constexpr DES_cblock kKey = {'b', 'e', 'n', 'c', 'h', 'm', 'k', '!'};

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
    encdec::Des cipher;
    cipher.EncryptByte(bytes, kPassword);
    return bytes;
  }();
  return container;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

// Copies source into buffer outside the timing.
void Refill(benchmark::State& state, encdec::Bytes& buffer, const encdec::Bytes& source) {
  state.PauseTiming();
  buffer = source;
  state.ResumeTiming();
}

// An empty buffer with room for the container, allocated and touched before
// timing starts so that the first timed run does not pay for fresh pages.
encdec::Bytes WorkBuffer() {
  encdec::Bytes buffer(StoredContainer().size());
  buffer.clear();
  return buffer;
}

void BM_DesContainerEncrypt(benchmark::State& state) {
  encdec::Des cipher;
  cipher.Key(kPassword);
  encdec::Bytes buffer = WorkBuffer();
  for (auto _ : state) {
    Refill(state, buffer, PlainData());
    cipher.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

void BM_DesContainerDecrypt(benchmark::State& state) {
  encdec::Des cipher;
  cipher.Key(kPassword);
  encdec::Bytes buffer = WorkBuffer();
  for (auto _ : state) {
    Refill(state, buffer, StoredContainer());
    cipher.DecryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// The peer runs over the container's length so both sides chain the same blocks.
void OpenSslDesCbc(benchmark::State& state, int direction) {
  DES_cblock key;
  std::copy(std::begin(kKey), std::end(kKey), key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  for (auto _ : state) {
    DES_cblock iv = {};
    DES_ncbc_encrypt(input.data(), output.data(), static_cast<long>(input.size()), &schedule, &iv,
                     direction);
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

void BM_OpenSslDesCbcEncrypt(benchmark::State& state) {
  OpenSslDesCbc(state, DES_ENCRYPT);
}
void BM_OpenSslDesCbcDecrypt(benchmark::State& state) {
  OpenSslDesCbc(state, DES_DECRYPT);
}

BENCHMARK(BM_DesContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDesCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DesContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslDesCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
