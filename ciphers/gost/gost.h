#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

namespace gost {

// The round sum, read as a signed number, gives up its bytes b0..b3 through
// repeated division by 256 truncating toward zero. For a sum with bit 31 set
// that is not a shift: the bytes then equal those of sum - 1, each plus one
// (mod 256). So bk = (byte k of word) + carry, mod 256, for both signs.
struct SplitSum {
  std::uint32_t word;
  std::uint32_t carry;
};

constexpr SplitSum SplitRoundSum(std::uint32_t sum) noexcept {
  const std::uint32_t carry = sum >> 31;
  return {sum - carry, carry};
}

}  // namespace gost

// The GOST 28147-89 network as this program's stored texts and files use it,
// under one key: 32 rounds, key words K0..K7 three times then K7..K0, its own
// substitution boxes, the lowest byte of the sum substituted into the highest
// byte of the result, the sum's bytes taken by signed division, and no
// exchange of the halves after the last round.
class GostBlock {
 public:
  GostBlock();

  // The key words are the first 32 key bytes (the password's bytes repeated),
  // little-endian.
  void SetKey(const std::array<std::uint8_t, 32>& key_bytes) noexcept;

  // Inline, so that the container's chain of blocks runs without a call.
  [[gnu::always_inline]] inline void EncryptBlock(std::uint32_t& left,
                                                  std::uint32_t& right) const noexcept;
  inline void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

  // The round function: substitution of x + k, rotated left by 11 bits.
  std::uint32_t SubstRotate(std::uint32_t x, std::uint32_t k) const noexcept {
    const gost::SplitSum sum = gost::SplitRoundSum(x + k);
    // Each table has a 257th entry equal to its first, for byte 255 plus carry.
    const std::uint32_t* t = round_tables_.data() + sum.carry;
    return t[sum.word & 0xFF] ^ t[kTableStride + ((sum.word >> 8) & 0xFF)] ^
           t[2 * kTableStride + ((sum.word >> 16) & 0xFF)] ^ t[3 * kTableStride + (sum.word >> 24)];
  }

  const std::array<std::uint32_t, 8>& KeyWords() const noexcept { return key_words_; }

 private:
  // Four tables, one per byte of the sum, substitution and rotation combined.
  static constexpr std::size_t kTableStride = 257;

  // y ^= SubstRotate(x, k), given k - 1 as well.
  [[gnu::always_inline]] void XorRound(std::uint32_t& y, std::uint32_t x, std::uint32_t k,
                                       std::uint32_t k_minus_one) const noexcept {
#if defined(__x86_64__)
    // The same split as SubstRotate: a sum with bit 31 set looks bytes 1 to 3
    // up as those of x + (k - 1), one entry on; byte 0 is the sum's own either
    // way. The sign of a cipher sum is a coin toss, so conditional moves pick
    // (a branch would be mispredicted half the time), and the xors are
    // ordered so the look-ups that come late join last.
    const std::uint32_t* base = round_tables_.data();
    const std::uint32_t* t;
    std::uint32_t sum = x, word, i0, i1, i3;
    asm("lea (%q[sum],%q[km1]), %k[word]\n\t"
        "mov %[base], %[t]\n\t"
        "add %k[k], %k[sum]\n\t"
        "cmovns %k[sum], %k[word]\n\t"
        "cmovs %[next], %[t]\n\t"
        "movzbl %b[sum], %k[i0]\n\t"
        "movzbl %h[word], %k[i1]\n\t"
        "mov %k[word], %k[i3]\n\t"
        "shr $24, %k[i3]\n\t"
        "shr $16, %k[word]\n\t"
        "movzbl %b[word], %k[word]\n\t"
        "xor (%[base],%q[i0],4), %k[y]\n\t"
        "mov %c[d1](%[t],%q[i1],4), %k[i1]\n\t"
        "xor %c[d3](%[t],%q[i3],4), %k[i1]\n\t"
        "xor %c[d2](%[t],%q[word],4), %k[y]\n\t"
        "xor %k[i1], %k[y]"
        : [y] "+r"(y), [sum] "+r"(sum), [t] "=&r"(t), [word] "=&Q"(word), [i0] "=&r"(i0),
          [i1] "=&Q"(i1), [i3] "=&r"(i3)
        : [k] "rm"(k), [km1] "r"(k_minus_one), [base] "r"(base), [next] "r"(base + 1),
          [tables] "m"(round_tables_), [d1] "i"(4 * kTableStride), [d2] "i"(8 * kTableStride),
          [d3] "i"(12 * kTableStride)
        : "cc");
#else
    y ^= SubstRotate(x, k);
    (void)k_minus_one;
#endif
  }

  // Eight rounds on each of Lanes independent blocks: b ^= F(a, k), then
  // a ^= F(b, k'), with the key words in ascending or descending order.
  template <std::size_t Lanes, bool Ascending>
  [[gnu::always_inline]] void EightRounds(std::uint32_t* a, std::uint32_t* b) const noexcept {
    for (std::size_t j = 0; j < 8; j += 2) {
      const std::size_t j0 = Ascending ? j : 7 - j, j1 = Ascending ? j + 1 : 6 - j;
      const std::uint32_t k0 = key_words_[j0], k0m = key_minus_one_[j0];
      const std::uint32_t k1 = key_words_[j1], k1m = key_minus_one_[j1];
      for (std::size_t i = 0; i < Lanes; ++i) XorRound(b[i], a[i], k0, k0m);
      for (std::size_t i = 0; i < Lanes; ++i) XorRound(a[i], b[i], k1, k1m);
    }
  }

  // The rounds of EncryptBlock backwards: the same rounds with the halves'
  // roles swapped and the key order K0..K7 once, then K7..K0 three times.
  template <std::size_t Lanes>
  [[gnu::always_inline]] void DecryptLanes(std::uint32_t* left,
                                           std::uint32_t* right) const noexcept {
    EightRounds<Lanes, true>(right, left);
    for (int pass = 0; pass < 3; ++pass) EightRounds<Lanes, false>(right, left);
  }

  std::array<std::uint32_t, 4 * kTableStride> round_tables_;
  SecretArray<std::uint32_t, 8> key_words_{};
  SecretArray<std::uint32_t, 8> key_minus_one_;  // K - 1, so x + K - 1 needs no second add
};

// GOST in the block container.
class Gost final : public ContainerCipher<Gost> {
 public:
  static constexpr std::size_t kPasswordLimit = 32;

  std::string_view CipherWord() const override { return "Gost"; }

  const GostBlock& KeyedBlock() const noexcept { return block_; }
  std::uint32_t SubstRotate(std::uint32_t x, std::uint32_t k) const noexcept {
    return block_.SubstRotate(x, k);
  }
  const std::array<std::uint32_t, 8>& KeyWords() const noexcept { return block_.KeyWords(); }

 protected:
  // The key words are the first 32 key bytes, the password's bytes repeated,
  // little-endian. An empty password after a non-empty one raises the
  // division-by-zero error and keeps the key in force.
  void MakeKey(PasswordView password) override;

 private:
  GostBlock block_;
};

// No exchange of the halves after the last round.
void GostBlock::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right;
  for (int pass = 0; pass < 3; ++pass) EightRounds<1, true>(&l, &r);
  EightRounds<1, false>(&l, &r);
  left = l;
  right = r;
}

void GostBlock::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right;
  DecryptLanes<1>(&l, &r);
  left = l;
  right = r;
}

}  // namespace encdec
