#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ciphers/des/des_block.h"
#include "contract/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

// DES under one key: the round keys and the block functions over them. DES
// bit 1 is bit 31 of left, DES bit 64 bit 0 of right.
struct DesBlock {
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    des_block::CryptOne<false>(round_keys, left, right);
  }
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    des_block::CryptOne<true>(round_keys, left, right);
  }
  // The block function between Enter and Exit, for CBC encryption's chain:
  // EncryptEntered(Enter(x)) is Enter(EncryptBlock(x)).
  static constexpr void Enter(std::uint32_t& left, std::uint32_t& right) noexcept {
    des_block::Enter(left, right);
  }
  static constexpr void Exit(std::uint32_t& left, std::uint32_t& right) noexcept {
    des_block::Exit(left, right);
  }
  void EncryptEntered(std::uint32_t& left, std::uint32_t& right) const noexcept {
    des_block::CryptEntered<false>(round_keys, left, right);
  }
  // words = left0, right0, left1, right1, ...; the blocks are independent.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
    constexpr std::size_t kStep = des_block::kInterleave;
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep)
      des_block::CryptMany<true, kStep>(round_keys, words + 2 * i);
    for (; i < count; ++i) DecryptBlock(words[2 * i], words[2 * i + 1]);
  }

  // Two words per round: the round key's odd- and even-numbered 6-bit groups,
  // each at the bits of the half it is combined with.
  SecretArray<std::uint32_t, 32> round_keys{};  // all zero: the all-zero key
};

// DES (FIPS 46-3) in the block container. The key is the password's first
// eight ANSI bytes, zero-filled to eight; the parity bit of each byte is
// ignored, as DES ignores it. A new object, and the empty password, use the
// all-zero key.
class Des final : public ContainerCipher<Des> {
 public:
  static constexpr std::size_t kPasswordLimit = 8;

  std::string_view CipherWord() const override { return "DES"; }

  const DesBlock& KeyedBlock() const noexcept { return block_; }
  // The round keys in force, two words per round.
  const des_block::RoundKeys& RoundKeyWords() const noexcept { return block_.round_keys; }

 protected:
  void MakeKey(PasswordView password) override;

 private:
  DesBlock block_;
};

}  // namespace encdec
