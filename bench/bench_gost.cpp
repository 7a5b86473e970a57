// Gost container encryption and decryption over 64 MiB beside Crypto++'s GOST
// in CBC mode with a zero IV over the same number of bytes.
#include <cryptopp/gost.h>

#include <array>

#include "bench/container_bench.h"
#include "ciphers/gost/gost.h"

namespace {

using encdec::Direction;
using encdec::Gost;
using Cbc = CryptoPP::CBC_Mode<CryptoPP::GOST>;

const std::u16string kPassword = u"a benchmark password of 32 bytes";

// The peer gets the same 32 key bytes.
const std::uint8_t* PeerKey() {
  static const auto key = [] {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(kPassword[i]);
    }
    return bytes;
  }();
  return key.data();
}

void BM_GostContainerEncrypt(benchmark::State& state) {
  bench::OurContainer<Gost>(state, kPassword, Direction::kEncrypt);
}
void BM_GostContainerDecrypt(benchmark::State& state) {
  bench::OurContainer<Gost>(state, kPassword, Direction::kDecrypt);
}
void BM_CryptoppGostCbcEncrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Encryption>(state, bench::StoredContainer<Gost>(kPassword), PeerKey(),
                                      32);
}
void BM_CryptoppGostCbcDecrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Decryption>(state, bench::StoredContainer<Gost>(kPassword), PeerKey(),
                                      32);
}

BENCHMARK(BM_GostContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppGostCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GostContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppGostCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
