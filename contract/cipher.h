#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "contract/bytes.h"
#include "contract/progress.h"
#include "contract/stream.h"
#include "secure/secret.h"

namespace encdec {

enum class Direction { kEncrypt, kDecrypt };

// A password as the algorithms take it: its bytes, in the code page for the
// legacy algorithms and as UTF-8 for those whose text is UTF-8 (see
// PlainTextForm). text/password.h makes them from typed text.
using PasswordView = std::span<const std::uint8_t>;

// The members every algorithm offers: the key, the byte operations and their
// streaming form, and the Progress event. A password argument that is not
// empty first becomes the key; an empty one keeps the key already set. The
// text and file operations are built on these (text/cipher_text.h, jobs/).
class Cipher {
 public:
  virtual ~Cipher() = default;

  // Sets the key from a password's bytes. Only the first PasswordLimit()
  // bytes count; the password whose key is in force (a new object's is the
  // empty one) keeps its key without any work.
  void Key(PasswordView New_Value);
  // How many bytes of a password count; the rest is ignored (0: all count).
  virtual std::size_t PasswordLimit() const { return 0; }

  void EncryptByte(Bytes& ByteArray, PasswordView password = {}) {
    TransformBytes(ByteArray, password, Direction::kEncrypt);
  }
  void DecryptByte(Bytes& ByteArray, PasswordView password = {}) {
    TransformBytes(ByteArray, password, Direction::kDecrypt);
  }
  // The byte operations over input of a known length that arrives in pieces,
  // for files and pipes: the same output and progress as EncryptByte and
  // DecryptByte of the whole input, in bounded memory. The password rule is
  // applied here, at the start. input_size may be kUnknownSize where
  // StreamNeedsInputSize is false.
  std::unique_ptr<StreamTransform> EncryptStream(std::uint64_t input_size,
                                                 PasswordView password = {});
  std::unique_ptr<StreamTransform> DecryptStream(std::uint64_t input_size,
                                                 PasswordView password = {});

  // Whether the streams must be told the exact input length at the start, as
  // the block ciphers write it first; the others also take kUnknownSize.
  virtual bool StreamNeedsInputSize() const { return false; }

  // Installs the handler of the Progress event (none by default).
  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

  // Whether the stored form is the block container; otherwise the output is as
  // long as the input and carries nothing to check.
  virtual bool HasContainer() const { return false; }
  // Whether stored bytes of total length, whose first and last 16 bytes are
  // head and tail, could be this algorithm's container under the key set;
  // false for the algorithms without one.
  virtual bool FitsContainer(std::span<const std::uint8_t, 16> /*head*/,
                             std::span<const std::uint8_t, 16> /*tail*/,
                             std::uint64_t /*total*/) const {
    return false;
  }

  // The word the class's messages name it by ("TEA", "Blowfish", ...).
  virtual std::string_view CipherWord() const = 0;

  // How the text operations turn plain text (and a typed password) into
  // bytes and back: through the Windows-1252 code page, as every legacy stored
  // text was written, or as UTF-8, as modern formats expect.
  enum class PlainText { kCodePage, kUtf8 };
  virtual PlainText PlainTextForm() const { return PlainText::kCodePage; }

 protected:
  // Makes the key from the bytes of a password that count. A failure either
  // leaves the key in force as it was or, having put back a new object's key
  // first, says so with KeyWasReset.
  virtual void MakeKey(PasswordView counted) = 0;
  void KeyWasReset() noexcept { key_password_ = SecretBytes(); }

  // The byte operations; implementations start with ApplyPassword.
  virtual void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) = 0;
  // A stream for input_size bytes, the key already set. By default it gathers
  // the whole input and runs TransformBytes on it, on a Clone of the object;
  // algorithms that can work piece by piece override it.
  virtual std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size);
  // A copy of the object, key and progress handler included, for the default
  // MakeStream; null (the default) from classes that override MakeStream.
  virtual std::unique_ptr<Cipher> Clone() const { return nullptr; }

  void ApplyPassword(PasswordView password) {
    if (!password.empty()) Key(password);
  }
  const ProgressHandler& progress_handler() const { return progress_; }

 private:
  ProgressHandler progress_;
  // The counted bytes of the password whose key is in force.
  SecretBytes key_password_;
};

}  // namespace encdec
