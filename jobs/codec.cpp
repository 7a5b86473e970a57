#include "jobs/codec.h"

namespace encdec {
namespace {

class CipherStreamCodec final : public Codec {
 public:
  CipherStreamCodec(Cipher& cipher, Direction direction, std::u16string_view password)
      : cipher_(cipher), direction_(direction), password_(password) {}

  bool NeedsInputSize() const override { return cipher_.StreamNeedsInputSize(); }
  std::unique_ptr<StreamTransform> Open(std::uint64_t size) override {
    const std::u16string password(password_);
    return direction_ == Direction::kEncrypt ? cipher_.EncryptStream(size, password)
                                             : cipher_.DecryptStream(size, password);
  }

 private:
  Cipher& cipher_;
  Direction direction_;
  std::u16string_view password_;
};

}  // namespace

std::unique_ptr<Codec> CipherCodec(Cipher& cipher, Direction direction,
                                   std::u16string_view password) {
  return std::make_unique<CipherStreamCodec>(cipher, direction, password);
}

}  // namespace encdec
