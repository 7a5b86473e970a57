#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cipher/bytes.h"
#include "cipher/progress.h"
#include "cipher/stream.h"

namespace encdec {

enum class Direction { kEncrypt, kDecrypt };

// The members every algorithm offers. A password argument that is not empty
// first becomes the key; an empty one keeps the key already set. Texts become
// bytes through the code page, so every byte of cipher text survives a text.
class Cipher {
 public:
  virtual ~Cipher() = default;

  // Sets the key from a password text.
  virtual void Key(const std::u16string& New_Value) = 0;

  void EncryptByte(Bytes& ByteArray, const std::u16string& password = {}) {
    TransformBytes(ByteArray, password, Direction::kEncrypt);
  }
  void DecryptByte(Bytes& ByteArray, const std::u16string& password = {}) {
    TransformBytes(ByteArray, password, Direction::kDecrypt);
  }
  std::u16string EncryptString(const std::u16string& Text, const std::u16string& password = {}) {
    return TransformText(Text, password, Direction::kEncrypt);
  }
  std::u16string DecryptString(const std::u16string& Text, const std::u16string& password = {}) {
    return TransformText(Text, password, Direction::kDecrypt);
  }
  // Writes the transformed source to the destination. The destination is
  // replaced only once the whole result is on disk; on any failure it is left
  // as it was. Source and destination may be the same file.
  void EncryptFile(const std::filesystem::path& SourceFile, const std::filesystem::path& DestFile,
                   const std::u16string& password = {}) {
    TransformFile(SourceFile, DestFile, password, Direction::kEncrypt);
  }
  void DecryptFile(const std::filesystem::path& SourceFile, const std::filesystem::path& DestFile,
                   const std::u16string& password = {}) {
    TransformFile(SourceFile, DestFile, password, Direction::kDecrypt);
  }

  // The byte operations over input of a known length that arrives in pieces,
  // for files and pipes: the same output and progress as EncryptByte and
  // DecryptByte of the whole input, in bounded memory. The password rule is
  // applied here, at the start. input_size may be kUnknownSize where
  // StreamNeedsInputSize is false.
  std::unique_ptr<StreamTransform> EncryptStream(std::uint64_t input_size,
                                                 const std::u16string& password = {});
  std::unique_ptr<StreamTransform> DecryptStream(std::uint64_t input_size,
                                                 const std::u16string& password = {});

  // Whether the streams must be told the exact input length at the start, as
  // the block ciphers write it first; the others also take kUnknownSize.
  virtual bool StreamNeedsInputSize() const { return false; }

  // Installs the handler of the Progress event (none by default).
  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

  // The word the class's messages name it by ("TEA", "Blowfish", ...).
  virtual std::string_view CipherWord() const = 0;

 protected:
  // The byte operations; implementations start with ApplyPassword.
  virtual void TransformBytes(Bytes& buffer, const std::u16string& password, Direction dir) = 0;
  // Text operations: by default the code-page wrapper around TransformBytes.
  virtual std::u16string TransformText(const std::u16string& text, const std::u16string& password,
                                       Direction dir);
  // File operations: the source through MakeStream, into a replacing file.
  virtual void TransformFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                             const std::u16string& password, Direction dir);
  // A stream for input_size bytes, the key already set. By default it gathers
  // the whole input and runs TransformBytes on it, on a Clone of the object;
  // algorithms that can work piece by piece override it.
  virtual std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size);
  // A copy of the object, key and progress handler included, for the default
  // MakeStream; null (the default) from classes that override MakeStream.
  virtual std::unique_ptr<Cipher> Clone() const { return nullptr; }

  void ApplyPassword(const std::u16string& password) {
    if (!password.empty()) Key(password);
  }
  const ProgressHandler& progress_handler() const { return progress_; }

  // Raises the missing-source error when the source cannot be found.
  void RequireSource(const std::filesystem::path& source, Direction dir) const;

 private:
  ProgressHandler progress_;
};

}  // namespace encdec
