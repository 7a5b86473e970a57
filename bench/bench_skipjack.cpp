// Skipjack container encryption and decryption over 64 MiB beside Crypto++'s
// SKIPJACK in CBC mode with a zero IV over the same number of bytes.
#include <cryptopp/skipjack.h>

#include "bench/container_bench.h"
#include "ciphers/skipjack/skipjack.h"

namespace {

using encdec::Direction;
using encdec::SkipJack;
using Cbc = CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>;

const std::u16string kPassword = u"bench pass";  // ten characters: a published 10-byte key
// The same ten bytes in Crypto++'s reversed byte order.
constexpr std::uint8_t kPeerKey[10] = {'s', 's', 'a', 'p', ' ', 'h', 'c', 'n', 'e', 'b'};

void BM_SkipjackContainerEncrypt(benchmark::State& state) {
  bench::OurContainer<SkipJack>(state, kPassword, Direction::kEncrypt);
}
void BM_SkipjackContainerDecrypt(benchmark::State& state) {
  bench::OurContainer<SkipJack>(state, kPassword, Direction::kDecrypt);
}
void BM_CryptoppSkipjackCbcEncrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Encryption>(state, bench::StoredContainer<SkipJack>(kPassword), kPeerKey,
                                      sizeof kPeerKey);
}
void BM_CryptoppSkipjackCbcDecrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Decryption>(state, bench::StoredContainer<SkipJack>(kPassword), kPeerKey,
                                      sizeof kPeerKey);
}

BENCHMARK(BM_SkipjackContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppSkipjackCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkipjackContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppSkipjackCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
