#include "cipher/cipher.h"

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/features.h"
#include "cipher/file_ops.h"

namespace encdec {

std::u16string Cipher::TransformText(const std::u16string& text, const std::u16string& password,
                                     Direction dir) {
  Bytes bytes = ToAnsi(text);
  TransformBytes(bytes, password, dir);
  return FromAnsi(bytes);
}

void Cipher::RequireSource(const std::filesystem::path& source, Direction dir) const {
  if (SourceExists(source)) return;
  const char* op = dir == Direction::kEncrypt ? "EncryptFile" : "DecryptFile";
  throw OwnError("Error in " + std::string(CipherWord()) + " " + op +
                 " procedure (Source file does not exist).");
}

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

void Cipher::TransformFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                           const std::u16string& password, Direction dir) {
  RequireSource(source, dir);
  SourceFile input(source);
  ReplacingFile output(dest, input.Permissions());
  ApplyPassword(password);
  const std::unique_ptr<StreamTransform> stream = MakeStream(dir, input.Size());
  const ByteSink sink = [&output](std::span<const std::uint8_t> bytes) { output.Write(bytes); };
  Bytes chunk(kStreamChunk);
  while (const std::size_t got = input.Read(chunk)) {
    stream->Update(std::span(chunk).first(got), sink);
  }
  stream->Finish(sink);
  output.Commit();
}

}  // namespace encdec
