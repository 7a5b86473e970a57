/*
 * Adapts the program's two kinds of encryption to the Codec interface, whose Open returns one
 * StreamTransform per file. CipherStreamCodec runs a Cipher in one direction with the password
 * form that cipher takes, and AgeStreamCodec builds an age encryptor or decryptor from the
 * settings. ConversionStreamCodec chains a legacy decryption into an age encryption through
 * ChainedStream, with an optional tap on the plaintext in between. Each codec keeps references to
 * its cipher, password and settings, so these must outlive the codec and every stream it opens.
 */
#include "jobs/codec.h"

namespace encdec {
namespace {

class CipherStreamCodec final : public Codec {
 public:
  CipherStreamCodec(Cipher& cipher, Direction direction, const PasswordForms& password)
      : cipher_(cipher), direction_(direction), password_(password) {}

  bool NeedsInputSize() const override { return cipher_.StreamNeedsInputSize(); }
  std::unique_ptr<StreamTransform> Open(std::uint64_t size) override {
    // The password form is picked for this cipher at each Open, through PasswordForms::For.
    const SecretBytes& password = password_.For(cipher_);
    return direction_ == Direction::kEncrypt ? cipher_.EncryptStream(size, password)
                                             : cipher_.DecryptStream(size, password);
  }

 private:
  Cipher& cipher_;
  Direction direction_;
  const PasswordForms& password_;
};

class AgeStreamCodec final : public Codec {
 public:
  AgeStreamCodec(const AgeSettings& settings, Direction direction)
      : settings_(settings), direction_(direction) {}

  bool NeedsInputSize() const override { return false; }
  // age streams need no size up front, so the size argument is ignored.
  std::unique_ptr<StreamTransform> Open(std::uint64_t) override {
    if (direction_ == Direction::kEncrypt) {
      return std::make_unique<age::Encryptor>(settings_.recipients, settings_.armor);
    }
    return std::make_unique<age::Decryptor>(settings_.identities);
  }

 private:
  const AgeSettings& settings_;
  Direction direction_;
};

// Feeds one stream's output into another as it comes.
class ChainedStream final : public StreamTransform {
 public:
  ChainedStream(std::unique_ptr<StreamTransform> first, std::unique_ptr<StreamTransform> second,
                std::function<void(std::span<const std::uint8_t>)> tap = {})
      : first_(std::move(first)), second_(std::move(second)), tap_(std::move(tap)) {}

  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override {
    first_->Update(input, Into(sink));
  }
  void Finish(const ByteSink& sink) override {
    // first_ finishes before second_ because its last bytes must still pass through the tap into
    // second_, which could not take them once it had finished.
    first_->Finish(Into(sink));
    second_->Finish(sink);
  }

 private:
  ByteSink Into(const ByteSink& sink) {
    // The sink is held by reference, so the returned function is valid only during the Update or
    // Finish call it was made for.
    return [this, &sink](std::span<const std::uint8_t> bytes) {
      if (tap_) tap_(bytes);
      second_->Update(bytes, sink);
    };
  }

  std::unique_ptr<StreamTransform> first_;
  std::unique_ptr<StreamTransform> second_;
  std::function<void(std::span<const std::uint8_t>)> tap_;
};

class ConversionStreamCodec final : public Codec {
 public:
  ConversionStreamCodec(Cipher& cipher, const PasswordForms& password, const AgeSettings& settings,
                        std::function<void(std::span<const std::uint8_t>)> tap)
      : legacy_(cipher, Direction::kDecrypt, password),
        age_(settings, Direction::kEncrypt),
        tap_(std::move(tap)) {}

  // Only the legacy decryption reads the input, so its need for the size is the conversion's need.
  bool NeedsInputSize() const override { return legacy_.NeedsInputSize(); }
  std::unique_ptr<StreamTransform> Open(std::uint64_t size) override {
    // The age side opens with kUnknownSize because the plaintext's length is known only when the
    // legacy decryption ends.
    return std::make_unique<ChainedStream>(legacy_.Open(size), age_.Open(kUnknownSize), tap_);
  }

 private:
  CipherStreamCodec legacy_;
  AgeStreamCodec age_;
  std::function<void(std::span<const std::uint8_t>)> tap_;
};

}  // namespace

std::unique_ptr<Codec> AgeCodec(const AgeSettings& settings, Direction direction) {
  return std::make_unique<AgeStreamCodec>(settings, direction);
}

std::unique_ptr<Codec> ConversionCodec(
    Cipher& cipher, const PasswordForms& password, const AgeSettings& settings,
    std::function<void(std::span<const std::uint8_t>)> plaintext_tap) {
  return std::make_unique<ConversionStreamCodec>(cipher, password, settings,
                                                 std::move(plaintext_tap));
}

std::unique_ptr<Codec> CipherCodec(Cipher& cipher, Direction direction,
                                   const PasswordForms& password) {
  return std::make_unique<CipherStreamCodec>(cipher, direction, password);
}

}  // namespace encdec
