#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "contract/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

// Skipjack under one key: 64-bit block as four big-endian 16-bit words (w1 w2
// = left, w3 w4 = right), 32 steps of rule A and rule B over the published
// F-table, step k taking its four key bytes from positions 4k..4k+3 of a
// 128-byte step key.
class SkipjackBlock {
 public:
  static constexpr std::size_t kStepKeyLength = 128;

  explicit SkipjackBlock(const std::array<std::uint8_t, kStepKeyLength>& step_key);

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

 private:
  template <std::size_t kBlocks>
  void DecryptInterleaved(std::uint32_t* words) const noexcept;

  // The F-table XORed into its index with each distinct step-key byte, 256
  // bytes per byte value: a lookup of the G permutation is then one load.
  SecretBytes keyed_tables_;
  // For each step-key position, the offset of its table in keyed_tables_.
  SecretArray<std::uint32_t, kStepKeyLength> table_offset_{};
};

// Skipjack in the block container. Instead of cycling a 10-byte key, the step
// key repeats the password's bytes, so a 10-character password gives the
// published cipher under those ten bytes.
class SkipJack final : public ContainerCipher<SkipJack> {
 public:
  static constexpr std::size_t kStepKeyLength = SkipjackBlock::kStepKeyLength;
  static constexpr std::size_t kPasswordLimit = kStepKeyLength;

  SkipJack();

  std::string_view CipherWord() const override { return "Skipjack"; }

  const std::array<std::uint8_t, kStepKeyLength>& StepKey() const { return step_key_; }

  const SkipjackBlock& KeyedBlock() const noexcept { return block_; }

 protected:
  // An empty password is refused once a key is set; the key in force stays.
  void MakeKey(PasswordView password) override;
  // Decryption refuses a buffer of odd length before touching any block.
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;

 private:
  SecretArray<std::uint8_t, kStepKeyLength> step_key_{};
  SkipjackBlock block_{step_key_};
};

}  // namespace encdec
