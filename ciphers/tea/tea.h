#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cipher/container_cipher.h"

namespace encdec {

// TEA (Wheeler and Needham): 64-bit block, 128-bit key, 32 cycles. The key is
// the password's first 16 bytes, zero-extended, as four big-endian words.
class Tea final : public ContainerCipher<Tea> {
 public:
  void Key(const std::u16string& New_Value) override;
  std::string_view CipherWord() const override { return "TEA"; }

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

 private:
  std::array<std::uint32_t, 4> k_{};
};

}  // namespace encdec
