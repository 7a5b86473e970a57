#include "ciphers/gost/gost.h"

#include <bit>

#include "ciphers/gost/gost_tables.h"
#include "contract/words.h"
#include "error/error.h"

namespace encdec {
namespace {

// Blocks decrypted side by side, so their table look-ups overlap.
constexpr std::size_t kLanes = 8;

}  // namespace

GostBlock::GostBlock() {
  // Byte k of the sum is substituted into byte 3 - k of the result, which is
  // then rotated; each table holds the rotated contribution of one byte, and a
  // 257th entry equal to its first.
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
  key_minus_one_.fill(0xFFFFFFFF);
}

void GostBlock::SetKey(const std::array<std::uint8_t, 32>& key_bytes) noexcept {
  for (std::size_t j = 0; j < key_words_.size(); ++j) {
    key_words_[j] = LoadLE32(key_bytes.data() + 4 * j);
    key_minus_one_[j] = key_words_[j] - 1;
  }
}

void Gost::MakeKey(PasswordView password) {
  const std::size_t n = password.size();
  if (n == 0) throw DivisionByZeroError();
  SecretArray<std::uint8_t, 32> key_bytes;
  for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = password[i % n];
  block_.SetKey(key_bytes);
}

void GostBlock::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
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
