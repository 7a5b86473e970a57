// TEA container encryption and decryption over 64 MiB beside Crypto++'s TEA in
// CBC mode with a zero IV over the same number of bytes.
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/tea.h>

#include <cstdint>
#include <random>

#include "ciphers/tea/tea.h"

namespace {

constexpr std::size_t kDataBytes = std::size_t{64} << 20;
constexpr std::uint8_t kKey[16] = {'b', 'e', 'n', 'c', 'h', 'm', 'a', 'r',
                                   'k', ' ', 'p', 'a', 's', 's', 'w', 'd'};
const std::u16string kPassword = u"benchmark passwd";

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
    encdec::Tea tea;
    tea.EncryptByte(bytes, kPassword);
    return bytes;
  }();
  return container;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void BM_TeaContainerEncrypt(benchmark::State& state) {
  encdec::Tea tea;
  tea.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = PlainData();
    state.ResumeTiming();
    tea.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

void BM_TeaContainerDecrypt(benchmark::State& state) {
  encdec::Tea tea;
  tea.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = StoredContainer();
    state.ResumeTiming();
    tea.DecryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// The peer runs over the container's length so both sides chain the same blocks.
void BM_CryptoppTeaCbcEncrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::TEA>::Encryption cbc(kKey, sizeof kKey, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

void BM_CryptoppTeaCbcDecrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::TEA>::Decryption cbc(kKey, sizeof kKey, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

BENCHMARK(BM_TeaContainerEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoppTeaCbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeaContainerDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoppTeaCbcDecrypt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
