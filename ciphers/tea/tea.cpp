#include "ciphers/tea/tea.h"

#include "cipher/codepage.h"
#include "cipher/features.h"  // LoadBE32

namespace encdec {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr std::uint32_t kDecryptSum = 0xC6EF3720u;  // 32 * kDelta mod 2^32

constexpr std::uint32_t ShiftLeft4(std::uint32_t x) {
  return x << 4;
}
constexpr std::uint32_t ShiftRight5(std::uint32_t x) {
  return x >> 5;
}

}  // namespace

void Tea::Key(const std::u16string& New_Value) {
  Bytes bytes = ToAnsi(New_Value, "password");
  if (bytes.size() < 16) bytes.resize(16);
  for (int w = 0; w < 4; ++w) k_[w] = LoadBE32(bytes.data() + 4 * w);
}

void Tea::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = 0;
  for (int cycle = 0; cycle < 32; ++cycle) {
    sum += kDelta;
    l += (ShiftLeft4(r) + k_[0]) ^ (r + sum) ^ (ShiftRight5(r) + k_[1]);
    r += (ShiftLeft4(l) + k_[2]) ^ (l + sum) ^ (ShiftRight5(l) + k_[3]);
  }
  left = l;
  right = r;
}

void Tea::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = kDecryptSum;
  for (int cycle = 0; cycle < 32; ++cycle) {
    r -= (ShiftLeft4(l) + k_[2]) ^ (l + sum) ^ (ShiftRight5(l) + k_[3]);
    l -= (ShiftLeft4(r) + k_[0]) ^ (r + sum) ^ (ShiftRight5(r) + k_[1]);
    sum -= kDelta;
  }
  left = l;
  right = r;
}

void Tea::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  for (std::size_t i = 0; i < count; ++i) DecryptBlock(words[2 * i], words[2 * i + 1]);
}

}  // namespace encdec
