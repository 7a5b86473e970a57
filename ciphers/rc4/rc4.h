#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "contract/cipher.h"
#include "secure/secret.h"

namespace encdec {

// The RC4 key stream from a starting permutation; carries its position across
// calls so a long input can be processed in pieces.
class Rc4Stream {
 public:
  explicit Rc4Stream(const std::array<std::uint8_t, 256>& permutation);
  // XORs n bytes with the next n key-stream bytes.
  void Apply(std::uint8_t* data, std::size_t n);

 private:
  // Entries held as words: byte stores followed by loads of the same entry
  // stall on most processors.
  SecretArray<std::uint32_t, 256> s_;
  std::uint32_t i_ = 0;
  std::uint32_t j_ = 0;
};

// RC4 keyed directly with the password's bytes; output as long as the input.
class RC4 final : public Cipher {
 public:
  // The key schedule takes one byte for each of the 256 entries.
  static constexpr std::size_t kPasswordLimit = 256;

  std::size_t PasswordLimit() const override { return kPasswordLimit; }
  std::string_view CipherWord() const override { return "RC4"; }

  const std::array<std::uint8_t, 256>& Permutation() const { return permutation_; }

 protected:
  void MakeKey(PasswordView password) override;
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;
  std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size) override;

 private:
  SecretArray<std::uint8_t, 256> permutation_{};  // all zero until keyed: a zero key stream
};

}  // namespace encdec
