// Shared pieces of the container benchmarks: 64 MiB of data, our container
// encryption and decryption of it, and the bytes-per-second report. The peer's
// side of each race runs over the stored container's length, so both sides
// chain the same number of blocks.
#pragma once

#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <random>
#include <string>

#include "contract/cipher.h"
#include "text/password.h"

namespace bench {

inline constexpr std::size_t kDataBytes = std::size_t{64} << 20;

inline const encdec::Bytes& PlainData() {
  static const encdec::Bytes data = [] {
    encdec::Bytes bytes(kDataBytes);
    std::mt19937 gen(42);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
  }();
  return data;
}

// PlainData encrypted by Cipher under password, made once per Cipher.
template <class Cipher>
const encdec::Bytes& StoredContainer(std::u16string_view password) {
  static const encdec::Bytes container = [&] {
    encdec::Bytes bytes = PlainData();
    Cipher cipher;
    cipher.EncryptByte(bytes, encdec::PasswordBytes(password));
    return bytes;
  }();
  return container;
}

inline void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

// Our EncryptByte or DecryptByte over PlainData or its container. Each run gets
// a fresh copy, made outside the timing in a buffer allocated and touched
// beforehand, so no run pays for new pages.
template <class Cipher>
void OurContainer(benchmark::State& state, std::u16string_view password, encdec::Direction dir) {
  const encdec::Bytes& input =
      dir == encdec::Direction::kEncrypt ? PlainData() : StoredContainer<Cipher>(password);
  Cipher cipher;
  cipher.Key(encdec::PasswordBytes(password));
  encdec::Bytes buffer(StoredContainer<Cipher>(password).size());
  for (auto _ : state) {
    state.PauseTiming();
    buffer = input;
    state.ResumeTiming();
    if (dir == encdec::Direction::kEncrypt) {
      cipher.EncryptByte(buffer);
    } else {
      cipher.DecryptByte(buffer);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state);
}

// A Crypto++ CBC mode (CBC_Mode<X>::Encryption or ::Decryption) with a zero IV
// over input.
template <class Mode>
void CryptoppCbc(benchmark::State& state, const encdec::Bytes& input, const std::uint8_t* key,
                 std::size_t key_length) {
  encdec::Bytes output(input.size());
  const std::uint8_t iv[8] = {};
  Mode cbc(key, key_length, iv);
  for (auto _ : state) {
    cbc.Resynchronize(iv);
    cbc.ProcessData(output.data(), input.data(), input.size());
    benchmark::DoNotOptimize(output.data());
  }
  Report(state);
}

}  // namespace bench
