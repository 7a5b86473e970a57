/*
 * Implements the parts of Cipher that every algorithm shares: setting the key from a password and
 * the default stream. Key trims the password to PasswordLimit() bytes and skips MakeKey when those
 * bytes match the password already in force. EncryptStream and DecryptStream apply the password
 * first and then call MakeStream, which subclasses may override. The default MakeStream needs
 * Clone to return a copy, which it wraps in a stream that buffers all input and runs
 * TransformBytes once, at Finish.
 */
#include "contract/cipher.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace encdec {
namespace {

// Gathers the whole input and hands it to the byte operation of its own copy
// of the cipher at the end.
class WholeBufferStream final : public StreamTransform {
 public:
  WholeBufferStream(std::uint64_t input_size, std::unique_ptr<Cipher> cipher,
                    std::function<void(Cipher&, Bytes&)> transform)
      : StreamTransform(input_size), cipher_(std::move(cipher)), transform_(std::move(transform)) {}

 private:
  // Nothing is emitted per piece; the piece is emptied and its bytes gathered, so memory grows
  // with the whole input.
  void TransformPiece(StreamBuffer& piece) override {
    whole_.insert(whole_.end(), piece.Data().begin(), piece.Data().end());
    piece.Clear();
  }
  void FinishInto(StreamBuffer& last) override {
    // The transform passes an empty password, so the clone keeps the key it was copied with,
    // whatever later happens to the original.
    transform_(*cipher_, whole_);
    last.Adopt(std::move(whole_));
  }

  std::unique_ptr<Cipher> cipher_;
  std::function<void(Cipher&, Bytes&)> transform_;
  Bytes whole_;
};

}  // namespace

void Cipher::Key(PasswordView New_Value) {
  const std::size_t limit = PasswordLimit();
  // Example: with a limit of 8 and a 12-byte password, only the first 8 bytes count, and a later
  // password sharing those 8 bytes returns without MakeKey.
  const PasswordView counted =
      limit == 0 ? New_Value : New_Value.first(std::min(limit, New_Value.size()));
  if (std::ranges::equal(counted, key_password_)) return;
  // MakeKey runs before the stored password changes, so a throw leaves key_password_ naming the
  // key still in force, or empty after KeyWasReset.
  MakeKey(counted);
  // A new buffer, so that the old password's is released and wiped rather
  // than partly overwritten.
  key_password_ = SecretBytes(counted.begin(), counted.end());
}

std::unique_ptr<StreamTransform> Cipher::MakeStream(Direction dir, std::uint64_t input_size) {
  std::unique_ptr<Cipher> copy = Clone();
  if (!copy) {
    throw std::logic_error(std::string(CipherWord()) +
                           " neither streams by itself nor clones itself for a stream");
  }
  return std::make_unique<WholeBufferStream>(
      input_size, std::move(copy),
      [dir](Cipher& cipher, Bytes& buffer) { cipher.TransformBytes(buffer, {}, dir); });
}

std::unique_ptr<StreamTransform> Cipher::EncryptStream(std::uint64_t input_size,
                                                       PasswordView password) {
  // The key is set before MakeStream, so the clone or copied block state carries the new key.
  ApplyPassword(password);
  return MakeStream(Direction::kEncrypt, input_size);
}

std::unique_ptr<StreamTransform> Cipher::DecryptStream(std::uint64_t input_size,
                                                       PasswordView password) {
  ApplyPassword(password);
  return MakeStream(Direction::kDecrypt, input_size);
}

}  // namespace encdec
