#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

// TEA under one key: 64-bit block, 32 cycles, the key as four words. The
// block functions are defined here so that the container loop, which is
// instantiated wherever the class is used, inlines them.
struct TeaBlock {
  static constexpr std::uint32_t kDelta = 0x9E3779B9u;
  static constexpr std::uint32_t kDecryptSum = 0xC6EF3720u;  // 32 * kDelta mod 2^32

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  // Decrypts count independent blocks; words holds left0, right0, left1, ...
  // Runs the AVX2 version when ActiveInstructionSet allows it.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

  SecretArray<std::uint32_t, 4> key{};
};

// TEA (Wheeler and Needham) in the block container. The key is the
// password's first 16 bytes, zero-extended, as four big-endian words.
class Tea final : public ContainerCipher<Tea> {
 public:
  static constexpr std::size_t kPasswordLimit = 16;

  std::string_view CipherWord() const override { return "TEA"; }

  const TeaBlock& KeyedBlock() const noexcept { return block_; }

 protected:
  void MakeKey(PasswordView password) override;

 private:
  TeaBlock block_;
};

inline void TeaBlock::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = 0;
  for (int cycle = 0; cycle < 32; ++cycle) {
    sum += kDelta;
    l += ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
    r += ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
  }
  left = l;
  right = r;
}

inline void TeaBlock::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t l = left, r = right, sum = kDecryptSum;
  for (int cycle = 0; cycle < 32; ++cycle) {
    r -= ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
    l -= ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
    sum -= kDelta;
  }
  left = l;
  right = r;
}

}  // namespace encdec
