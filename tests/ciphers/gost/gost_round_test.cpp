/*
 * Checks the fast Gost round and block code against the step-by-step definitions in
 * gost_reference. It covers the substitution tables, SplitRoundSum's word-and-carry split of the
 * round sum, SubstRotate on fixed and generated sums, and EncryptBlock, DecryptBlock and
 * DecryptBlocks under random keys. The sums come from EdgeSums, which aims at the ends of the
 * signed range and at byte boundaries, and from RandomSums, whose low bytes are now and then
 * cleared. Fixed seeds give every run the same inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ciphers/gost/gost.h"
#include "ciphers/gost/gost_tables.h"
#include "gost_reference.h"
#include "text/codepage.h"
#include "text/password.h"

namespace {

using encdec::Gost;

// Sums at the edges of the signed range and around every byte boundary, where
// truncating division and shifting part ways.
std::vector<std::uint32_t> EdgeSums() {
  // Zero, the signed extremes, and sums whose low bytes are all zero or all ones near the sign
  // change. Signed truncation and a plain shift give different bytes here: for example 0xFFFFFFFF
  // is -1, so its upper bytes come out 0, not FF.
  std::vector<std::uint32_t> sums = {0x00000000, 0x00000001, 0x7FFFFFFF, 0x80000000,
                                     0x80000001, 0x800000FF, 0x80000100, 0x80FFFFFF,
                                     0x81000000, 0xFF000000, 0xFF000001, 0xFFFF0000,
                                     0xFFFF0001, 0xFFFFFF00, 0xFFFFFF01, 0xFFFFFFFF};
  // For each power of two: the values at, just below and just above it, and the same for its
  // negation. This puts a carry or a borrow at each bit position.
  for (int shift = 0; shift < 32; ++shift) {
    const std::uint32_t bit = std::uint32_t{1} << shift;
    // 0u - bit wraps modulo 2^32, so for shift 31 it equals bit itself, 0x80000000.
    sums.insert(sums.end(), {bit, bit - 1, bit + 1, 0u - bit, 0u - bit - 1, 0u - bit + 1});
  }
  return sums;
}

std::vector<std::uint32_t> RandomSums(std::size_t count) {
  std::mt19937 gen(20240606);
  std::vector<std::uint32_t> sums(count);
  for (auto& s : sums) {
    // A full random word, then 0 to 3 of its low bytes cleared. gen() % 4 gives 2, for example,
    // which clears with ~0xFFFF, so 0x12345678 becomes 0x12340000; 0 clears nothing.
    s = static_cast<std::uint32_t>(gen());
    // Clear whole low bytes now and then: those are the sums where a carry matters.
    s &= ~((std::uint32_t{1} << (8 * (gen() % 4))) - 1);
  }
  return sums;
}

TEST(GostTables, EveryBoxIsAPermutation) {
  // Each row must hold 0 to 15 exactly once, so the sorted row must read 0, 1, ..., 15.
  for (const auto& row : encdec::gost::kSubstTable) {
    auto sorted = row;
    std::sort(sorted.begin(), sorted.end());
    for (int v = 0; v < 16; ++v) EXPECT_EQ(sorted[v], v);
  }
}

// Pins entries at both ends of the combined byte tables, so a table that is shifted or regenerated
// differently fails here.
TEST(GostTables, ByteSubstitutionsBeginAndEndAsKnown) {
  using namespace encdec::gost;
  EXPECT_EQ(kByteSubst76[0], 98);
  EXPECT_EQ(kByteSubst76[1], 97);
  EXPECT_EQ(kByteSubst76[2], 108);
  EXPECT_EQ(kByteSubst76[3], 99);
  EXPECT_EQ(kByteSubst54[0], 90);
  EXPECT_EQ(kByteSubst54[1], 89);
  EXPECT_EQ(kByteSubst32[0], 134);
  EXPECT_EQ(kByteSubst32[1], 133);
  EXPECT_EQ(kByteSubst10[0], 230);
  EXPECT_EQ(kByteSubst10[1], 229);
  EXPECT_EQ(kByteSubst10[255], 47);
}

// The split used by the round function gives the bytes of signed division.
TEST(GostSumBytes, SplitMatchesSignedDivision) {
  auto sums = EdgeSums();
  // 1 << 20 random sums are added to the edge list.
  const auto random = RandomSums(1 << 20);
  sums.insert(sums.end(), random.begin(), random.end());
  for (const std::uint32_t sum : sums) {
    const auto expected = gost_reference::BytesBySignedDivision(sum);
    const auto split = encdec::gost::SplitRoundSum(sum);
    for (int k = 0; k < 4; ++k) {
      // Byte k is rebuilt as the split word shifted down by 8k plus the carry, cut to eight bits.
      // For 0xFFFFFFFF the reference gives FF 00 00 00, so the carry must make bytes 1 to 3 wrap
      // to zero.
      const auto byte = static_cast<std::uint8_t>((split.word >> (8 * k)) + split.carry);
      ASSERT_EQ(byte, expected.b[k]) << std::hex << "sum " << sum << " byte " << k;
    }
  }
}

TEST(GostSumBytes, NegativeSumsAreNotShifted) {
  struct Case {
    std::uint32_t sum;
    std::uint8_t b0, b1, b2, b3;
  };
  // Traced by hand. 0xFFFFFF00 is -256: low byte 0, then -1 (FF), then 0. 0x80000001 is
  // -2147483647: low byte 01, then -8388607 (01), -32767 (01) and -127 (0x81).
  for (const Case& c :
       {Case{0xFFFFFFFF, 0xFF, 0x00, 0x00, 0x00}, Case{0xFFFFFF00, 0x00, 0xFF, 0, 0},
        Case{0x80000001, 0x01, 0x01, 0x01, 0x81}}) {
    const auto bytes = gost_reference::BytesBySignedDivision(c.sum);
    EXPECT_EQ(bytes.b[0], c.b0);
    EXPECT_EQ(bytes.b[1], c.b1);
    EXPECT_EQ(bytes.b[2], c.b2);
    EXPECT_EQ(bytes.b[3], c.b3);
  }
}

TEST(GostSubstRotate, KnownValues) {
  struct Case {
    std::uint32_t x, k, expected;
  };
  const Gost gost;
  // The expected values are fixed outputs, and both the class's SubstRotate and the reference must
  // reproduce them.
  for (const Case& c : {
           Case{0x00000000, 0, 0xD4373312}, Case{0xFFFFFFFF, 0, 0xD437302A},
           Case{0xFFFFFF00, 0, 0xE4373314}, Case{0x80000001, 0, 0xCC2BAB0A},
           Case{0x12345678, 0, 0xC4968956}, Case{0x80000000, 0, 0xD433B312},
           Case{0x7FFFFFFF, 1, 0xD433B312},  // wraps into the same sum
       }) {
    EXPECT_EQ(gost.SubstRotate(c.x, c.k), c.expected) << std::hex << c.x << " + " << c.k;
    EXPECT_EQ(gost_reference::SubstRotate(c.x, c.k), c.expected) << std::hex << c.x << " + " << c.k;
  }
}

TEST(GostSubstRotate, CombinedTablesMatchTheStepByStepRound) {
  const Gost gost;
  auto sums = EdgeSums();
  const auto random = RandomSums(1 << 20);
  sums.insert(sums.end(), random.begin(), random.end());
  std::mt19937 gen(7);
  for (const std::uint32_t sum : sums) {
    // Each sum is reached as x + k with a random k, so the addition wraps while the sum is still
    // each listed value.
    const auto k = static_cast<std::uint32_t>(gen());
    const std::uint32_t x = sum - k;
    ASSERT_EQ(gost.SubstRotate(x, k), gost_reference::SubstRotate(x, k)) << std::hex << sum;
  }
}

TEST(GostBlock, ZeroBlockUnderZeroKey) {
  const Gost gost;
  std::uint32_t left = 0, right = 0;
  gost.EncryptBlock(left, right);
  // Fixed output for the zero block under the zero key; decrypting it must give back the zeros.
  EXPECT_EQ(left, 0x6945C8C5u);
  EXPECT_EQ(right, 0xBB8D0AD1u);
  gost.DecryptBlock(left, right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);
}

// A key of 32 arbitrary bytes, given as the password.
Gost KeyedWith(std::mt19937& gen) {
  // Thirty-two bytes fill all eight key words, so no byte repeats through cycling.
  std::array<std::uint8_t, 32> key_bytes;
  for (auto& b : key_bytes) b = static_cast<std::uint8_t>(gen());
  Gost gost;
  gost.Key(key_bytes);
  return gost;
}

// EncryptBlock, DecryptBlock and DecryptBlocks against the round-by-round
// definition, from the block (left, right).
void ExpectMatchesReference(const Gost& gost, std::uint32_t left, std::uint32_t right) {
  std::uint32_t l = left, r = right, ref_l = left, ref_r = right;
  gost.EncryptBlock(l, r);
  gost_reference::EncryptBlock(gost, ref_l, ref_r);
  EXPECT_EQ(l, ref_l);
  EXPECT_EQ(r, ref_r);

  l = ref_l = left;
  r = ref_r = right;
  gost.DecryptBlock(l, r);
  gost_reference::DecryptBlock(gost, ref_l, ref_r);
  EXPECT_EQ(l, ref_l);
  EXPECT_EQ(r, ref_r);

  std::vector<std::uint32_t> words(16);  // eight copies, decrypted side by side
  for (std::size_t i = 0; i < words.size(); i += 2) words[i] = left, words[i + 1] = right;
  // Eight copies go through the batch path, and each must equal the reference decryption.
  gost.DecryptBlocks(words.data(), words.size() / 2);
  for (std::size_t i = 0; i < words.size(); i += 2) {
    EXPECT_EQ(words[i], ref_l);
    EXPECT_EQ(words[i + 1], ref_r);
  }
}

TEST(GostBlock, MatchesTheRoundByRoundDefinition) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 200; ++trial) {
    const Gost gost = KeyedWith(gen);
    ExpectMatchesReference(gost, static_cast<std::uint32_t>(gen()),
                           static_cast<std::uint32_t>(gen()));
    // Stops at the first failing key so the report stays short.
    if (HasFailure()) return;
  }
}

// The first round of encryption adds K0 to left, that of decryption K0 to
// right: chosen so, every edge sum goes through the fast round itself.
TEST(GostBlock, EdgeSumsInTheFirstRound) {
  std::mt19937 gen(5);
  for (const std::uint32_t sum : EdgeSums()) {
    const Gost gost = KeyedWith(gen);
    const std::uint32_t other = static_cast<std::uint32_t>(gen());
    // x = sum minus K0 makes the first round's x + K0 exactly the edge sum. Passing x as left and
    // then as right covers the first round of both encryption and decryption.
    const std::uint32_t x = sum - gost.KeyWords()[0];
    ExpectMatchesReference(gost, x, other);
    ExpectMatchesReference(gost, other, x);
    if (HasFailure()) return;
  }
}

TEST(GostBlock, EncryptThenDecryptIsTheIdentity) {
  std::mt19937 gen(13);
  for (int trial = 0; trial < 100; ++trial) {
    const Gost gost = KeyedWith(gen);
    const auto left = static_cast<std::uint32_t>(gen()), right = static_cast<std::uint32_t>(gen());
    std::uint32_t l = left, r = right;
    gost.EncryptBlock(l, r);
    gost.DecryptBlock(l, r);
    ASSERT_EQ(l, left);
    ASSERT_EQ(r, right);
  }
}

// Every count, so the interleaved groups and the blocks left over are both met.
TEST(GostBlock, DecryptBlocksEqualsOneBlockAtATime) {
  Gost gost;
  gost.Key(encdec::PasswordBytes(u"interleaved"));
  std::mt19937 gen(3);
  // Each count from 1 to 64 is compared with DecryptBlock run block by block on fresh random
  // words.
  for (std::size_t count = 1; count <= 64; ++count) {
    std::vector<std::uint32_t> words(2 * count);
    for (auto& w : words) w = static_cast<std::uint32_t>(gen());
    auto expected = words;
    for (std::size_t i = 0; i < count; ++i) gost.DecryptBlock(expected[2 * i], expected[2 * i + 1]);
    gost.DecryptBlocks(words.data(), count);
    ASSERT_EQ(words, expected) << "count " << count;
  }
}

}  // namespace
