// TEA container encryption and decryption over 64 MiB beside Crypto++'s TEA in
// CBC mode with a zero IV over the same number of bytes; then decryption with
// the run-time choice of AVX2 and without it.
#include <cryptopp/tea.h>

#include <vector>

#include "bench/container_bench.h"
#include "ciphers/tea/tea.h"
#include "contract/instruction_set.h"
#include "text/password.h"

namespace {

using encdec::Direction;
using encdec::Tea;
using Cbc = CryptoPP::CBC_Mode<CryptoPP::TEA>;

// Sixteen characters: the password's bytes are the whole key.
const std::u16string kPassword = u"benchmark passwd";
constexpr std::uint8_t kKey[16] = {'b', 'e', 'n', 'c', 'h', 'm', 'a', 'r',
                                   'k', ' ', 'p', 'a', 's', 's', 'w', 'd'};

void BM_TeaContainerEncrypt(benchmark::State& state) {
  bench::OurContainer<Tea>(state, kPassword, Direction::kEncrypt);
}
void BM_TeaContainerDecrypt(benchmark::State& state) {
  bench::OurContainer<Tea>(state, kPassword, Direction::kDecrypt);
}
// The same with the run-time choice of AVX2 turned off.
void BM_TeaContainerDecryptGeneric(benchmark::State& state) {
  encdec::LimitInstructionSet(encdec::InstructionSet::kGeneric);
  bench::OurContainer<Tea>(state, kPassword, Direction::kDecrypt);
  encdec::LimitInstructionSet(encdec::InstructionSet::kAvx2);
}
// The batched block function alone over the container's blocks, on each path.
void TeaDecryptBlocks(benchmark::State& state, encdec::InstructionSet path) {
  encdec::LimitInstructionSet(path);
  const encdec::Bytes& stored = bench::StoredContainer<Tea>(kPassword);
  std::vector<std::uint32_t> words(stored.size() / 4);
  Tea tea;
  tea.Key(encdec::PasswordBytes(kPassword));
  for (auto _ : state) {
    tea.DecryptBlocks(words.data(), words.size() / 2);
    benchmark::DoNotOptimize(words.data());
  }
  bench::Report(state);
  encdec::LimitInstructionSet(encdec::InstructionSet::kAvx2);
}
void BM_TeaDecryptBlocks(benchmark::State& state) {
  TeaDecryptBlocks(state, encdec::InstructionSet::kAvx2);
}
void BM_TeaDecryptBlocksGeneric(benchmark::State& state) {
  TeaDecryptBlocks(state, encdec::InstructionSet::kGeneric);
}
void BM_CryptoppTeaCbcEncrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Encryption>(state, bench::StoredContainer<Tea>(kPassword), kKey,
                                      sizeof kKey);
}
void BM_CryptoppTeaCbcDecrypt(benchmark::State& state) {
  bench::CryptoppCbc<Cbc::Decryption>(state, bench::StoredContainer<Tea>(kPassword), kKey,
                                      sizeof kKey);
}

BENCHMARK(BM_TeaContainerEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppTeaCbcEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeaContainerDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CryptoppTeaCbcDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeaContainerDecryptGeneric)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeaDecryptBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeaDecryptBlocksGeneric)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
