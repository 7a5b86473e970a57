#include "ciphers/gost/gost.h"

#include <bit>

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/features.h"
#include "ciphers/gost/gost_tables.h"

namespace encdec {
namespace {

// Blocks decrypted side by side, so their table look-ups overlap.
constexpr std::size_t kLanes = 4;

}  // namespace

Gost::Gost() {
  key_minus_one_.fill(0xFFFFFFFF);
  // Byte k of the sum is substituted into byte 3 - k of the result, which is
  // then rotated; each table holds the rotated contribution of one byte.
  const std::array<const std::array<std::uint8_t, 256>*, 4> byte_subst = {
      &gost::kByteSubst76, &gost::kByteSubst54, &gost::kByteSubst32, &gost::kByteSubst10};
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint32_t* table = round_tables_.data() + k * kTableStride;
    for (std::size_t v = 0; v < 256; ++v) {
      const std::uint32_t placed = std::uint32_t{(*byte_subst[k])[v]} << (8 * (3 - k));
      table[v] = std::rotl(placed, 11);
    }
    table[256] = table[0];
  }
}

void Gost::Key(const std::u16string& New_Value) {
  if (New_Value == key_text_) return;
  const Bytes bytes = ToAnsi(New_Value, "password");
  // The code page has one byte per character, so the character count is the
  // cycle length of the key bytes.
  const std::size_t n = New_Value.size();
  if (n == 0) throw DivisionByZeroError();
  std::array<std::uint8_t, 32> key_bytes;
  for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = bytes[i % n];
  for (std::size_t j = 0; j < key_words_.size(); ++j) {
    key_words_[j] = LoadLE32(key_bytes.data() + 4 * j);
    key_minus_one_[j] = key_words_[j] - 1;
  }
  key_text_ = New_Value;
}

std::uint32_t Gost::SubstRotate(std::uint32_t x, std::uint32_t k) const noexcept {
  const gost::SplitSum sum = gost::SplitRoundSum(x + k);
  // The carry moves every look-up one entry on.
  const std::uint32_t* t = round_tables_.data() + sum.carry;
  return t[sum.word & 0xFF] ^ t[kTableStride + ((sum.word >> 8) & 0xFF)] ^
         t[2 * kTableStride + ((sum.word >> 16) & 0xFF)] ^ t[3 * kTableStride + (sum.word >> 24)];
}

template <std::size_t Lanes, bool Ascending>
void Gost::EightRounds(std::uint32_t* a, std::uint32_t* b) const noexcept {
  for (std::size_t j = 0; j < 8; j += 2) {
    const std::size_t j0 = Ascending ? j : 7 - j, j1 = Ascending ? j + 1 : 6 - j;
    const std::uint32_t k0 = key_words_[j0], k0m = key_minus_one_[j0];
    const std::uint32_t k1 = key_words_[j1], k1m = key_minus_one_[j1];
    for (std::size_t i = 0; i < Lanes; ++i) XorRound(b[i], a[i], k0, k0m);
    for (std::size_t i = 0; i < Lanes; ++i) XorRound(a[i], b[i], k1, k1m);
  }
}

template <std::size_t Lanes>
void Gost::DecryptLanes(std::uint32_t* left, std::uint32_t* right) const noexcept {
  EightRounds<Lanes, true>(right, left);
  for (int pass = 0; pass < 3; ++pass) EightRounds<Lanes, false>(right, left);
}

void Gost::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right;
  for (int pass = 0; pass < 3; ++pass) EightRounds<1, true>(&l, &r);
  EightRounds<1, false>(&l, &r);
  left = l;
  right = r;
}

void Gost::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right;
  DecryptLanes<1>(&l, &r);
  left = l;
  right = r;
}

void Gost::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  std::size_t done = 0;
  for (; done + kLanes <= count; done += kLanes) {
    std::uint32_t left[kLanes], right[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) {
      left[i] = words[2 * (done + i)];
      right[i] = words[2 * (done + i) + 1];
    }
    DecryptLanes<kLanes>(left, right);
    for (std::size_t i = 0; i < kLanes; ++i) {
      words[2 * (done + i)] = left[i];
      words[2 * (done + i) + 1] = right[i];
    }
  }
  for (; done < count; ++done) DecryptBlock(words[2 * done], words[2 * done + 1]);
}

}  // namespace encdec
