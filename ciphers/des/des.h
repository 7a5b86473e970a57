#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/container_cipher.h"

namespace encdec {

// DES (FIPS 46-3) in the block container. The key is the password's first
// eight ANSI bytes, zero-filled to eight; the parity bit of each byte is
// ignored, as DES ignores it. A new object, and the empty password, use the
// all-zero key.
class Des final : public ContainerCipher<Des> {
 public:
  // Recomputes the round keys only when the text differs from the last one.
  void Key(const std::u16string& New_Value) override;
  std::string_view CipherWord() const override { return "DES"; }

  // DES bit 1 is bit 31 of left, DES bit 64 bit 0 of right.
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  // words = left0, right0, left1, right1, ...; the blocks are independent.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

 private:
  // Two words per round: the round key's 6-bit groups 2, 4, 6, 8 and 1, 3, 5, 7,
  // one to a byte, placed where the round function meets them.
  std::array<std::uint32_t, 32> round_keys_{};  // all zero: the all-zero key
  std::u16string key_text_;
};

}  // namespace encdec
