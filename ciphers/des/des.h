#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/container_cipher.h"
#include "ciphers/des/des_block.h"
#include "secure/secret.h"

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
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    des_block::CryptOne<false>(round_keys_, left, right);
  }
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    des_block::CryptOne<true>(round_keys_, left, right);
  }
  // The round keys in force, two words per round.
  const des_block::RoundKeys& RoundKeyWords() const noexcept { return round_keys_; }

  // words = left0, right0, left1, right1, ...; the blocks are independent.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
    constexpr std::size_t kStep = des_block::kInterleave;
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep)
      des_block::CryptMany<true, kStep>(round_keys_, words + 2 * i);
    for (; i < count; ++i) DecryptBlock(words[2 * i], words[2 * i + 1]);
  }

 private:
  // Two words per round: the round key's odd- and even-numbered 6-bit groups,
  // each at the bits of the half it is combined with.
  SecretArray<std::uint32_t, 32> round_keys_{};  // all zero: the all-zero key
  SecretText key_text_;
};

}  // namespace encdec
