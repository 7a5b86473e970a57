// Skipjack container encryption and decryption over 64 MiB beside Crypto++'s
// SKIPJACK in CBC mode with a zero IV over the same number of bytes.
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>

#include <cstdint>
#include <random>

#include "ciphers/skipjack/skipjack.h"

namespace {

constexpr std::size_t kDataBytes = std::size_t{64} << 20;
const std::u16string kPassword = u"bench pass";  // ten characters: a published 10-byte key
// The same ten bytes in Crypto++'s reversed byte order.
constexpr std::uint8_t kPeerKey[10] = {'s', 's', 'a', 'p', ' ', 'h', 'c', 'n', 'e', 'b'};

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
    encdec::SkipJack skipjack;
    skipjack.EncryptByte(bytes, kPassword);
    return bytes;
  }();
  return container;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void BM_SkipjackContainerEncrypt(benchmark::State& state) {
  encdec::SkipJack skipjack;
  skipjack.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = PlainData();
    state.ResumeTiming();
    skipjack.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

void BM_SkipjackContainerDecrypt(benchmark::State& state) {
  encdec::SkipJack skipjack;
  skipjack.Key(kPassword);
  encdec::Bytes buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = StoredContainer();
    state.ResumeTiming();
    skipjack.DecryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// The peer runs over the container's length so both sides chain the same blocks.
void BM_CryptoppSkipjackCbcEncrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Encryption cbc(kPeerKey, sizeof kPeerKey, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

void BM_CryptoppSkipjackCbcDecrypt(benchmark::State& state) {
  const encdec::Bytes& input = StoredContainer();
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Decryption cbc(kPeerKey, sizeof kPeerKey, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

BENCHMARK(BM_SkipjackContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppSkipjackCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkipjackContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppSkipjackCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
