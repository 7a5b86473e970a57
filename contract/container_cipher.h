#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "contract/block_container.h"
#include "contract/cipher.h"
#include "contract/container_stream.h"

namespace encdec {

// Base of the 64-bit block ciphers: their byte operations are the block
// container around the block function Derived::KeyedBlock() returns, called
// without any virtual dispatch per block. That object holds the whole key
// state and is copied into every stream, so a stream runs on undisturbed when
// the cipher is re-keyed or destroyed.
template <class Derived>
class ContainerCipher : public Cipher {
 public:
  bool StreamNeedsInputSize() const override { return true; }
  std::size_t PasswordLimit() const override { return Derived::kPasswordLimit; }

  // Tests replace the operating system's random words with their own.
  void SetRandomSource(RandomWordSource source) { random_ = std::move(source); }

  // The block function under the current key, one block (or several
  // independent ones) at a time.
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    Block().EncryptBlock(left, right);
  }
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    Block().DecryptBlock(left, right);
  }
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
    Block().DecryptBlocks(words, count);
  }

  bool HasContainer() const override { return true; }
  bool FitsContainer(std::span<const std::uint8_t, 16> head, std::span<const std::uint8_t, 16> tail,
                     std::uint64_t total) const override {
    return ContainerFits(static_cast<const Derived&>(*this), head, tail, total);
  }

 protected:
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override {
    ApplyPassword(password);
    const auto& block = Block();
    if (dir == Direction::kEncrypt) {
      ContainerEncrypt(block, buffer, random_, progress_handler());
    } else {
      ContainerDecrypt(block, buffer, progress_handler(), SizeMessage());
    }
  }

  std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size) override {
    using B = std::remove_cvref_t<decltype(Block())>;
    if (dir == Direction::kDecrypt) {
      return std::make_unique<ContainerDecryptStream<B>>(Block(), input_size, progress_handler(),
                                                         SizeMessage());
    }
    if (input_size > static_cast<std::uint64_t>(kMaxContainerData)) {
      throw OwnError("The input is too large for " + std::string(CipherWord()) +
                     ": its container holds at most " + std::to_string(kMaxContainerData) +
                     " bytes");
    }
    return std::make_unique<ContainerEncryptStream<B>>(Block(), input_size, random_,
                                                       progress_handler());
  }

  const auto& Block() const { return static_cast<const Derived&>(*this).KeyedBlock(); }

  std::string SizeMessage() const {
    return "Incorrect size descriptor in " + std::string(CipherWord()) + " decryption";
  }

 private:
  RandomWordSource random_ = SystemRandomWord;
};

}  // namespace encdec
