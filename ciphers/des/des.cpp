#include "ciphers/des/des.h"

#include <algorithm>
#include <bit>
#include <span>

#include "cipher/codepage.h"
#include "ciphers/des/des_tables.h"

namespace encdec {
namespace {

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

constexpr std::uint64_t Join(std::uint32_t left, std::uint32_t right) {
  return std::uint64_t{left} << 32 | right;
}

// IP as five exchanges of bit groups between the halves (a transpose of the
// block seen as an 8x8 bit matrix); the final permutation runs them backwards.
struct GroupSwap {
  bool from_left;  // the left half's bits are shifted down onto the right's
  int shift;
  std::uint32_t mask;
};
constexpr std::array<GroupSwap, 5> kIpSwaps = {{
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
    auto left = static_cast<std::uint32_t>(block >> 32), right = static_cast<std::uint32_t>(block);
    InitialPermutation(left, right);
    if (Join(left, right) != Select(block, 64, fips::kInitialPermutation)) return false;
    left = static_cast<std::uint32_t>(block >> 32), right = static_cast<std::uint32_t>(block);
    FinalPermutation(left, right);
    if (Join(left, right) != Select(block, 64, fips::kFinalPermutation)) return false;
  }
  return true;
}
static_assert(SwapsMatchTables());

// The round function works on halves held rotated left by one bit. Then the
// six bits E feeds to S-box s (0-based) are adjacent: for odd s they are bits
// 0..5 of one byte of the half, for even s of one byte of the half rotated
// right by four; byte 3 - s / 2 in both cases.
constexpr int GroupShift(int s) {
  return 24 - 8 * (s / 2);
}

constexpr Groups GroupsOfRotatedHalf(std::uint32_t held) {
  Groups g{};
  for (int s = 0; s < 8; ++s) {
    const std::uint32_t source = s % 2 ? held : std::rotr(held, 4);
    g[s] = source >> GroupShift(s) & 0x3F;
  }
  return g;
}

constexpr Groups SplitGroups(std::uint64_t bits48) {
  Groups g{};
  for (int s = 0; s < 8; ++s) g[s] = static_cast<std::uint32_t>(bits48 >> (42 - 6 * s) & 0x3F);
  return g;
}

constexpr bool GroupsMatchExpansion() {
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint32_t half = 1u << bit;
    if (GroupsOfRotatedHalf(std::rotl(half, 1)) != SplitGroups(Select(half, 32, fips::kExpansion)))
      return false;
  }
  return true;
}
static_assert(GroupsMatchExpansion());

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

// S-box s and then P, for every 6-bit input, rotated like the halves.
using SpTables = std::array<std::array<std::uint32_t, 64>, 8>;
constexpr SpTables MakeSpTables() {
  SpTables sp{};
  for (int s = 0; s < 8; ++s) {
    for (std::uint32_t in = 0; in < 64; ++in) {
      const std::uint32_t row = (in >> 4 & 2) | (in & 1);
      const std::uint32_t column = in >> 1 & 0xF;
      const std::uint32_t out = std::uint32_t{fips::kSBoxes[s][row][column]} << (28 - 4 * s);
      sp[s][in] = std::rotl(static_cast<std::uint32_t>(Select(out, 32, fips::kPermutation)), 1);
    }
  }
  return sp;
}
constexpr SpTables kSp = MakeSpTables();

inline std::uint32_t Feistel(std::uint32_t held, const std::uint32_t* round_key) noexcept {
  const std::uint32_t odd = held ^ round_key[0];
  const std::uint32_t even = std::rotr(held, 4) ^ round_key[1];
  return ((kSp[1][odd >> 24 & 0x3F] ^ kSp[3][odd >> 16 & 0x3F]) ^
          (kSp[5][odd >> 8 & 0x3F] ^ kSp[7][odd & 0x3F])) ^
         ((kSp[0][even >> 24 & 0x3F] ^ kSp[2][even >> 16 & 0x3F]) ^
          (kSp[4][even >> 8 & 0x3F] ^ kSp[6][even & 0x3F]));
}

// Packs groups first, first + 2, ... into the bytes of a word, highest first.
constexpr std::uint32_t PackGroups(const Groups& g, int first) {
  std::uint32_t word = 0;
  for (int s = first; s < 8; s += 2) word = word << 8 | g[s];
  return word;
}

constexpr std::uint32_t Rotl28(std::uint32_t x, int n) {
  return (x << n | x >> (28 - n)) & 0x0FFFFFFF;
}

std::array<std::uint32_t, 32> KeySchedule(std::uint64_t key) {
  const std::uint64_t cd = Select(key, 64, fips::kPermutedChoice1);
  auto c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
  std::array<std::uint32_t, 32> round_keys{};
  for (int round = 0; round < 16; ++round) {
    c = Rotl28(c, fips::kKeyShifts[round]);
    d = Rotl28(d, fips::kKeyShifts[round]);
    const Groups g = SplitGroups(Select(std::uint64_t{c} << 28 | d, 56, fips::kPermutedChoice2));
    round_keys[2 * round] = PackGroups(g, 1);
    round_keys[2 * round + 1] = PackGroups(g, 0);
  }
  return round_keys;
}

// Round key of round r (0-based) in the chosen direction.
template <bool kDecrypt>
constexpr int RoundKeyIndex(int r) {
  return 2 * (kDecrypt ? 15 - r : r);
}

// N independent blocks, round by round, so their table loads overlap.
template <bool kDecrypt, int N>
inline void Crypt(const std::uint32_t* round_keys, std::uint32_t* words) noexcept {
  std::uint32_t left[N], right[N];
  for (int i = 0; i < N; ++i) {
    left[i] = words[2 * i];
    right[i] = words[2 * i + 1];
    InitialPermutation(left[i], right[i]);
    left[i] = std::rotl(left[i], 1);
    right[i] = std::rotl(right[i], 1);
  }
  for (int r = 0; r < 16; r += 2) {
    const std::uint32_t* k0 = round_keys + RoundKeyIndex<kDecrypt>(r);
    const std::uint32_t* k1 = round_keys + RoundKeyIndex<kDecrypt>(r + 1);
    for (int i = 0; i < N; ++i) left[i] ^= Feistel(right[i], k0);
    for (int i = 0; i < N; ++i) right[i] ^= Feistel(left[i], k1);
  }
  // The last round's halves leave swapped.
  for (int i = 0; i < N; ++i) {
    std::uint32_t out_left = std::rotr(right[i], 1), out_right = std::rotr(left[i], 1);
    FinalPermutation(out_left, out_right);
    words[2 * i] = out_left;
    words[2 * i + 1] = out_right;
  }
}

constexpr std::size_t kInterleave = 4;

}  // namespace

void Des::Key(const std::u16string& New_Value) {
  if (New_Value == key_text_) return;
  // The code page is single-byte, so the first eight characters are the first
  // eight bytes. An unrepresentable character throws here, before any state
  // changes, so the object keeps its old key and text.
  const Bytes ansi = ToAnsi(New_Value, "password");
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = key << 8 | (i < ansi.size() ? ansi[i] : 0);
  round_keys_ = KeySchedule(key);
  key_text_ = New_Value;
}

void Des::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t words[2] = {left, right};
  Crypt<false, 1>(round_keys_.data(), words);
  left = words[0];
  right = words[1];
}

void Des::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t words[2] = {left, right};
  Crypt<true, 1>(round_keys_.data(), words);
  left = words[0];
  right = words[1];
}

void Des::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  std::size_t i = 0;
  for (; i + kInterleave <= count; i += kInterleave) {
    Crypt<true, kInterleave>(round_keys_.data(), words + 2 * i);
  }
  for (; i < count; ++i) Crypt<true, 1>(round_keys_.data(), words + 2 * i);
}

}  // namespace encdec
