/*
 * Supplies the default streaming of Cipher: the stream buffers every piece of input, checks it
 * against the announced length, and on Finish runs the whole-buffer TransformBytes once and emits
 * the result in a single piece. EncryptStream and DecryptStream apply the password first, then
 * build the stream through the virtual MakeStream.
 */
#include "cipher/cipher.h"

#include <utility>

namespace encdec {
namespace {

// Gathers the whole input and hands it to the byte operation at the end.
class WholeBufferStream final : public StreamTransform {
 public:
  WholeBufferStream(std::uint64_t input_size, std::function<void(Bytes&)> transform)
      : input_(input_size), transform_(std::move(transform)) {}

  void Update(std::span<const std::uint8_t> input, const ByteSink&) override {
    input_.Take(input.size());
    buffer_.insert(buffer_.end(), input.begin(), input.end());
  }
  void Finish(const ByteSink& sink) override {
    // The length check comes before the transform, so a source that changed size fails before any
    // bytes are transformed or emitted.
    input_.RequireEnd();
    transform_(buffer_);
    sink(buffer_);
  }

 private:
  InputMeter input_;
  std::function<void(Bytes&)> transform_;
  Bytes buffer_;
};

}  // namespace

std::unique_ptr<StreamTransform> Cipher::MakeStream(Direction dir, std::uint64_t input_size) {
  return std::make_unique<WholeBufferStream>(
      input_size, [this, dir](Bytes& buffer) { TransformBytes(buffer, {}, dir); });
}

std::unique_ptr<StreamTransform> Cipher::EncryptStream(std::uint64_t input_size,
                                                       const std::u16string& password) {
  ApplyPassword(password);
  return MakeStream(Direction::kEncrypt, input_size);
}

std::unique_ptr<StreamTransform> Cipher::DecryptStream(std::uint64_t input_size,
                                                       const std::u16string& password) {
  ApplyPassword(password);
  return MakeStream(Direction::kDecrypt, input_size);
}

}  // namespace encdec
