#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ciphers/des/des_tables.h"

// The DES block function in its fast form, derived at compile time from the
// published tables and checked against them. Kept in a header so that the
// block container's loops inline it.
namespace encdec::des_block {

namespace fips = des_tables;
using Groups = std::array<std::uint32_t, 8>;

// Output bit i (most significant first) is bit positions[i] of the in_width-bit
// input, counted from 1 at the most significant end: how FIPS 46-3 writes
// every permutation, selection and expansion.
constexpr std::uint64_t Select(std::uint64_t in, int in_width,
                               std::span<const std::uint8_t> positions) {
  std::uint64_t out = 0;
  for (const std::uint8_t p : positions) out = out << 1 | (in >> (in_width - p) & 1);
  return out;
}

// IP as five exchanges of bit groups between the halves (a transpose of the
// block seen as an 8x8 bit matrix); the final permutation runs them backwards.
struct GroupSwap {
  bool from_left;  // the left half's bits are shifted down onto the right's
  int shift;
  std::uint32_t mask;
};
inline constexpr std::array<GroupSwap, 5> kIpSwaps = {{
    {true, 4, 0x0F0F0F0F},
    {true, 16, 0x0000FFFF},
    {false, 2, 0x33333333},
    {false, 8, 0x00FF00FF},
    {true, 1, 0x55555555},
}};

constexpr void Swap(const GroupSwap& s, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t& high = s.from_left ? left : right;
  std::uint32_t& low = s.from_left ? right : left;
  const std::uint32_t t = ((high >> s.shift) ^ low) & s.mask;
  low ^= t;
  high ^= t << s.shift;
}

constexpr void InitialPermutation(std::uint32_t& left, std::uint32_t& right) {
  for (const GroupSwap& s : kIpSwaps) Swap(s, left, right);
}

constexpr void FinalPermutation(std::uint32_t& left, std::uint32_t& right) {
  for (auto s = kIpSwaps.rbegin(); s != kIpSwaps.rend(); ++s) Swap(*s, left, right);
}

constexpr bool SwapsMatchTables() {
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t block = std::uint64_t{1} << bit;
    const auto high = static_cast<std::uint32_t>(block >> 32),
               low = static_cast<std::uint32_t>(block);
    std::uint32_t left = high, right = low;
    InitialPermutation(left, right);
    if ((std::uint64_t{left} << 32 | right) != Select(block, 64, fips::kInitialPermutation))
      return false;
    left = high, right = low;
    FinalPermutation(left, right);
    if ((std::uint64_t{left} << 32 | right) != Select(block, 64, fips::kFinalPermutation))
      return false;
  }
  return true;
}
static_assert(SwapsMatchTables());

// The rounds work on halves held rotated left by one bit. Then the six bits E
// feeds to S-box s (0-based) are adjacent, starting at bit 28 - 4s of the held
// half (the first group wraps round from bit 31 to bit 0): the odd-numbered
// groups sit in the low six bits of the bytes of the half, the even-numbered
// ones in those of the half rotated right by four. Neighbouring groups overlap,
// so a round key is two words, one for each set of groups.
struct SBoxInputs {
  std::uint32_t odd;   // groups 1, 3, 5, 7 in bytes 3, 2, 1, 0
  std::uint32_t even;  // groups 0, 2, 4, 6 in bytes 3, 2, 1, 0
};

constexpr SBoxInputs Inputs(std::uint32_t keyed_odd, std::uint32_t keyed_even) {
  return {keyed_odd, std::rotr(keyed_even, 4)};
}

// The byte whose low six bits are the input of S-box s; its top two bits
// belong to the neighbouring groups.
template <int s>
constexpr std::uint32_t InputByte(const SBoxInputs& in) {
  return (s % 2 ? in.odd : in.even) >> (24 - 8 * (s / 2)) & 0xFF;
}

constexpr Groups GroupsOf(const SBoxInputs& in) {
  return {InputByte<0>(in) & 0x3F, InputByte<1>(in) & 0x3F, InputByte<2>(in) & 0x3F,
          InputByte<3>(in) & 0x3F, InputByte<4>(in) & 0x3F, InputByte<5>(in) & 0x3F,
          InputByte<6>(in) & 0x3F, InputByte<7>(in) & 0x3F};
}

// The eight 6-bit groups of a 48-bit value, first group in the highest bits.
constexpr Groups SplitGroups(std::uint64_t bits48) {
  Groups g{};
  for (int s = 0; s < 8; ++s) g[s] = static_cast<std::uint32_t>(bits48 >> (42 - 6 * s) & 0x3F);
  return g;
}

// Where group s starts in a held half.
constexpr int GroupShift(int s) {
  return 28 - 4 * s;
}

// The two words of a round key, from its 48 bits.
constexpr std::array<std::uint32_t, 2> PlaceRoundKey(std::uint64_t bits48) {
  const Groups g = SplitGroups(bits48);
  std::array<std::uint32_t, 2> words{};
  for (int s = 0; s < 8; ++s) words[1 - s % 2] |= std::rotl(g[s], GroupShift(s));
  return words;
}

constexpr bool InputsMatchExpansionAndKeys() {
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint32_t held = std::rotl(1u << bit, 1);
    if (GroupsOf(Inputs(held, held)) != SplitGroups(Select(1u << bit, 32, fips::kExpansion)))
      return false;
  }
  for (int bit = 0; bit < 48; ++bit) {
    const auto words = PlaceRoundKey(std::uint64_t{1} << bit);
    if (GroupsOf(Inputs(words[0], words[1])) != SplitGroups(std::uint64_t{1} << bit)) return false;
  }
  return true;
}
static_assert(InputsMatchExpansionAndKeys());

constexpr bool SBoxRowsArePermutations() {
  for (const fips::SBox& box : fips::kSBoxes) {
    for (const auto& row : box) {
      std::uint32_t seen = 0;
      for (const std::uint8_t v : row) seen |= 1u << v;
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}
static_assert(SBoxRowsArePermutations());

// S-box s followed by P and rotated like the halves, indexed by the whole
// input byte: the four copies of the 64 entries spare masking the two
// foreign bits on every look-up.
using SpTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr SpTables MakeSpTables() {
  SpTables sp{};
  for (int s = 0; s < 8; ++s) {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t row = (byte >> 4 & 2) | (byte & 1);
      const std::uint32_t column = byte >> 1 & 0xF;
      const std::uint32_t out = std::uint32_t{fips::kSBoxes[s][row][column]} << (28 - 4 * s);
      sp[s][byte] = std::rotl(static_cast<std::uint32_t>(Select(out, 32, fips::kPermutation)), 1);
    }
  }
  return sp;
}
inline constexpr SpTables kSp = MakeSpTables();

// P sends the outputs of different S-boxes to different bits.
constexpr bool OutputsAreDisjoint() {
  std::uint32_t taken = 0;
  for (const auto& table : kSp) {
    std::uint32_t bits = 0;
    for (const std::uint32_t entry : table) bits |= entry;
    if (bits & taken) return false;
    taken |= bits;
  }
  return taken == 0xFFFFFFFF;
}
static_assert(OutputsAreDisjoint());

// The round function on S-box inputs already combined with the round key. As
// the outputs are disjoint, XOR, OR and ADD join them alike; mixing them keeps
// the compiler from turning the balanced tree into one long chain.
inline std::uint32_t SBoxes(std::uint32_t keyed_odd, std::uint32_t keyed_even) noexcept {
  const SBoxInputs in = Inputs(keyed_odd, keyed_even);
  const std::uint32_t a = kSp[0][InputByte<0>(in)] ^ kSp[1][InputByte<1>(in)];
  const std::uint32_t b = kSp[2][InputByte<2>(in)] ^ kSp[3][InputByte<3>(in)];
  const std::uint32_t c = kSp[4][InputByte<4>(in)] ^ kSp[5][InputByte<5>(in)];
  const std::uint32_t d = kSp[6][InputByte<6>(in)] ^ kSp[7][InputByte<7>(in)];
  return (a | b) + (c | d);
}

using RoundKeys = std::array<std::uint32_t, 32>;

// The two key words of round r (0-based) in the chosen direction.
template <bool kDecrypt>
constexpr const std::uint32_t* RoundKey(const RoundKeys& keys, int r) {
  return keys.data() + 2 * (kDecrypt ? 15 - r : r);
}

constexpr void Enter(std::uint32_t& left, std::uint32_t& right) {
  InitialPermutation(left, right);
  left = std::rotl(left, 1);
  right = std::rotl(right, 1);
}

// The halves after round 16 leave swapped.
constexpr void Leave(std::uint32_t l16, std::uint32_t r16, std::uint32_t& left,
                     std::uint32_t& right) {
  left = std::rotr(r16, 1);
  right = std::rotr(l16, 1);
  FinalPermutation(left, right);
}

// The inverse of Enter: Leave without the exchange.
constexpr void Exit(std::uint32_t& left, std::uint32_t& right) {
  left = std::rotr(left, 1);
  right = std::rotr(right, 1);
  FinalPermutation(left, right);
}

// Enter and Exit only move bits, so they are linear over XOR: CBC can chain
// blocks in the entered form and keep both off its serial path.
constexpr bool EnterIsLinearAndExitUndoesIt() {
  const auto entered = [](std::uint64_t block) {
    auto left = static_cast<std::uint32_t>(block >> 32), right = static_cast<std::uint32_t>(block);
    Enter(left, right);
    return std::uint64_t{left} << 32 | right;
  };
  for (int a = 0; a < 64; ++a) {
    const std::uint64_t x = std::uint64_t{1} << a;
    for (int b = a + 1; b < 64; ++b) {
      const std::uint64_t y = std::uint64_t{1} << b;
      if (entered(x ^ y) != (entered(x) ^ entered(y))) return false;
    }
    auto left = static_cast<std::uint32_t>(entered(x) >> 32),
         right = static_cast<std::uint32_t>(entered(x));
    Exit(left, right);
    if ((std::uint64_t{left} << 32 | right) != x) return false;
  }
  return true;
}
static_assert(EnterIsLinearAndExitUndoesIt());

// The 16 rounds on an entered block, which they leave entered with the halves
// exchanged, so that Exit gives the result. Each round waits for the one
// before: the next round's S-box inputs are taken as (left ^ key) ^ f, so the
// key is combined off that path.
template <bool kDecrypt>
inline void CryptEntered(const RoundKeys& keys, std::uint32_t& left,
                         std::uint32_t& right) noexcept {
  std::uint32_t l = left, r = right;
  const std::uint32_t* k = RoundKey<kDecrypt>(keys, 0);
  std::uint32_t odd = r ^ k[0], even = r ^ k[1];
  for (int round = 1; round < 16; ++round) {
    const std::uint32_t f = SBoxes(odd, even);
    k = RoundKey<kDecrypt>(keys, round);
    odd = (l ^ k[0]) ^ f;
    even = (l ^ k[1]) ^ f;
    const std::uint32_t next = l ^ f;
    l = r;
    r = next;
  }
  left = l ^ SBoxes(odd, even);
  right = r;
}

// One block, for chained encryption.
template <bool kDecrypt>
inline void CryptOne(const RoundKeys& keys, std::uint32_t& left, std::uint32_t& right) noexcept {
  Enter(left, right);
  CryptEntered<kDecrypt>(keys, left, right);
  Exit(left, right);
}

// N independent blocks (words = left0, right0, ...), round by round, so that
// their table look-ups overlap.
template <bool kDecrypt, int N>
inline void CryptMany(const RoundKeys& keys, std::uint32_t* words) noexcept {
  std::uint32_t l[N], r[N];
  for (int i = 0; i < N; ++i) {
    l[i] = words[2 * i];
    r[i] = words[2 * i + 1];
    Enter(l[i], r[i]);
  }
  for (int round = 0; round < 16; round += 2) {
    const std::uint32_t* k0 = RoundKey<kDecrypt>(keys, round);
    const std::uint32_t* k1 = RoundKey<kDecrypt>(keys, round + 1);
    for (int i = 0; i < N; ++i) l[i] ^= SBoxes(r[i] ^ k0[0], r[i] ^ k0[1]);
    for (int i = 0; i < N; ++i) r[i] ^= SBoxes(l[i] ^ k1[0], l[i] ^ k1[1]);
  }
  for (int i = 0; i < N; ++i) Leave(l[i], r[i], words[2 * i], words[2 * i + 1]);
}

// Blocks decrypted side by side in DecryptBlocks.
inline constexpr std::size_t kInterleave = 8;

}  // namespace encdec::des_block
