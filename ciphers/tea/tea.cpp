#include "ciphers/tea/tea.h"

#include <algorithm>

#include "contract/instruction_set.h"
#include "contract/words.h"
#include "secure/secret.h"

namespace encdec {
namespace {

// Enough lanes that the compiler vectorises the lane loops as loops; with
// fewer it unrolls them into scalar code first.
constexpr std::size_t kLanes = 32;

// Decrypts up to kLanes blocks side by side. Every step runs over all lanes in
// a plain loop of fixed length, which the compiler turns into SIMD arithmetic
// on 32-bit lanes of whatever width the calling function is compiled for;
// unused lanes carry zeros and are not written back.
[[gnu::always_inline]] inline void DecryptLanes(const TeaBlock& block, std::uint32_t* words,
                                                std::size_t count) noexcept {
  std::uint32_t l[kLanes] = {}, r[kLanes] = {};
  for (std::size_t j = 0; j < count; ++j) {
    l[j] = words[2 * j];
    r[j] = words[2 * j + 1];
  }
  const std::uint32_t k0 = block.key[0], k1 = block.key[1], k2 = block.key[2], k3 = block.key[3];
  std::uint32_t sum = TeaBlock::kDecryptSum;
  for (int cycle = 0; cycle < 32; ++cycle) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      r[j] -= ((l[j] << 4) + k2) ^ (l[j] + sum) ^ ((l[j] >> 5) + k3);
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
      l[j] -= ((r[j] << 4) + k0) ^ (r[j] + sum) ^ ((r[j] >> 5) + k1);
    }
    sum -= TeaBlock::kDelta;
  }
  for (std::size_t j = 0; j < count; ++j) {
    words[2 * j] = l[j];
    words[2 * j + 1] = r[j];
  }
}

[[gnu::always_inline]] inline void DecryptAll(const TeaBlock& block, std::uint32_t* words,
                                              std::size_t count) noexcept {
  for (std::size_t done = 0; done < count; done += kLanes) {
    DecryptLanes(block, words + 2 * done, std::min(kLanes, count - done));
  }
}

void DecryptGeneric(const TeaBlock& block, std::uint32_t* words, std::size_t count) noexcept {
  DecryptAll(block, words, count);
}

#if defined(__x86_64__)
// The same loops on 256-bit registers: twice the lanes per instruction.
[[gnu::target("avx2")]] void DecryptAvx2(const TeaBlock& block, std::uint32_t* words,
                                         std::size_t count) noexcept {
  DecryptAll(block, words, count);
}
#endif

}  // namespace

void TeaBlock::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
#if defined(__x86_64__)
  if (ActiveInstructionSet() == InstructionSet::kAvx2) {
    DecryptAvx2(*this, words, count);
    return;
  }
#endif
  DecryptGeneric(*this, words, count);
}

void Tea::MakeKey(PasswordView password) {
  SecretBytes bytes(password.begin(), password.end());
  bytes.resize(16);
  for (int w = 0; w < 4; ++w) block_.key[w] = LoadBE32(bytes.data() + 4 * w);
}

}  // namespace encdec
