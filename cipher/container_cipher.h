#pragma once

#include <string>

#include "cipher/block_container.h"
#include "cipher/cipher.h"

namespace encdec {

// Base of the 64-bit block ciphers: their byte operations are the block
// container around Derived's EncryptBlock and DecryptBlock (and DecryptBlocks
// when it has one), called without any virtual dispatch per block.
template <class Derived>
class ContainerCipher : public Cipher {
 public:
  // Tests replace the operating system's random words with their own.
  void SetRandomSource(RandomWordSource source) { random_ = std::move(source); }

 protected:
  void TransformBytes(Bytes& buffer, const std::u16string& password, Direction dir) override {
    ApplyPassword(password);
    const auto& block = static_cast<const Derived&>(*this);
    if (dir == Direction::kEncrypt) {
      ContainerEncrypt(block, buffer, random_, progress_handler());
    } else {
      ContainerDecrypt(block, buffer, progress_handler(), SizeMessage());
    }
  }

  std::string SizeMessage() const {
    return "Incorrect size descriptor in " + std::string(CipherWord()) + " decryption";
  }

 private:
  RandomWordSource random_ = SystemRandomWord;
};

}  // namespace encdec
