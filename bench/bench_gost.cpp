// Gost container encryption and decryption over 64 MiB beside Crypto++'s GOST
// in CBC mode with a zero IV over the same number of bytes.
#include <benchmark/benchmark.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>

#include <array>
#include <cstdint>
#include <random>

#include "ciphers/gost/gost.h"

namespace {

constexpr std::size_t kDataBytes = std::size_t{64} << 20;
const std::u16string kPassword = u"a benchmark password of 32 bytes";

// The peer gets the same 32 key bytes.
const std::uint8_t* PeerKey() {
  static const auto key = [] {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(kPassword[i]);
    return bytes;
  }();
  return key.data();
}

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
    encdec::Gost gost;
    gost.EncryptByte(bytes, kPassword);
    return bytes;
  }();
  return container;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void BM_GostContainerEncrypt(benchmark::State& state) {
  encdec::Gost gost;
  gost.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = PlainData();
    state.ResumeTiming();
    gost.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

void BM_GostContainerDecrypt(benchmark::State& state) {
  encdec::Gost gost;
  gost.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = StoredContainer();
    state.ResumeTiming();
    gost.DecryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// The peer runs over the container's length so both sides chain the same blocks.
void BM_CryptoppGostCbcEncrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::GOST>::Encryption cbc(PeerKey(), 32, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

void BM_CryptoppGostCbcDecrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::GOST>::Decryption cbc(PeerKey(), 32, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

BENCHMARK(BM_GostContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppGostCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GostContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppGostCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
