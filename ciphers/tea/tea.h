#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

// TEA (Wheeler and Needham): 64-bit block, 128-bit key, 32 cycles. The key is
// the password's first 16 bytes, zero-extended, as four big-endian words.
// The block functions are defined here so that the container loop, which is
// instantiated wherever the class is used, inlines them.
class Tea final : public ContainerCipher<Tea> {
 public:
  void Key(const std::u16string& New_Value) override;
  std::string_view CipherWord() const override { return "TEA"; }

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  // Decrypts count independent blocks; words holds left0, right0, left1, ...
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

 private:
  static constexpr std::uint32_t kDelta = 0x9E3779B9u;
  static constexpr std::uint32_t kDecryptSum = 0xC6EF3720u;  // 32 * kDelta mod 2^32
  // Enough lanes that the compiler vectorises the lane loops as loops; with
  // fewer it unrolls them into scalar code first.
  static constexpr std::size_t kLanes = 32;

  static constexpr std::uint32_t ShiftLeft4(std::uint32_t x) noexcept { return x << 4; }
  static constexpr std::uint32_t ShiftRight5(std::uint32_t x) noexcept { return x >> 5; }

  void DecryptLanes(std::uint32_t* words, std::size_t count) const noexcept;

  SecretArray<std::uint32_t, 4> k_{};
};

inline void Tea::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = 0;
  for (int cycle = 0; cycle < 32; ++cycle) {
    sum += kDelta;
    l += (ShiftLeft4(r) + k_[0]) ^ (r + sum) ^ (ShiftRight5(r) + k_[1]);
    r += (ShiftLeft4(l) + k_[2]) ^ (l + sum) ^ (ShiftRight5(l) + k_[3]);
  }
  left = l;
  right = r;
}

inline void Tea::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = kDecryptSum;
  for (int cycle = 0; cycle < 32; ++cycle) {
    r -= (ShiftLeft4(l) + k_[2]) ^ (l + sum) ^ (ShiftRight5(l) + k_[3]);
    l -= (ShiftLeft4(r) + k_[0]) ^ (r + sum) ^ (ShiftRight5(r) + k_[1]);
    sum -= kDelta;
  }
  left = l;
  right = r;
}

// Decrypts up to kLanes blocks side by side. Every step runs over all lanes in
// a plain loop of fixed length, which the compiler turns into SIMD arithmetic
// on 32-bit lanes; unused lanes carry zeros and are not written back.
inline void Tea::DecryptLanes(std::uint32_t* words, std::size_t count) const noexcept {
  std::uint32_t l[kLanes] = {}, r[kLanes] = {};
  for (std::size_t j = 0; j < count; ++j) {
    l[j] = words[2 * j];
    r[j] = words[2 * j + 1];
  }
  const std::uint32_t k0 = k_[0], k1 = k_[1], k2 = k_[2], k3 = k_[3];
  std::uint32_t sum = kDecryptSum;
  for (int cycle = 0; cycle < 32; ++cycle) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      r[j] -= (ShiftLeft4(l[j]) + k2) ^ (l[j] + sum) ^ (ShiftRight5(l[j]) + k3);
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
      l[j] -= (ShiftLeft4(r[j]) + k0) ^ (r[j] + sum) ^ (ShiftRight5(r[j]) + k1);
    }
    sum -= kDelta;
  }
  for (std::size_t j = 0; j < count; ++j) {
    words[2 * j] = l[j];
    words[2 * j + 1] = r[j];
  }
}

inline void Tea::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  for (std::size_t done = 0; done < count; done += kLanes) {
    DecryptLanes(words + 2 * done, std::min(kLanes, count - done));
  }
}

}  // namespace encdec
