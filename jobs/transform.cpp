#include "jobs/transform.h"

#include <memory>
#include <span>
#include <string_view>

#include "cipher/container_stream.h"
#include "cipher/error.h"
#include "io/destination.h"
#include "io/files.h"
#include "io/spool.h"

namespace encdec {
namespace {

// More than any input a block container takes in either direction: a spool
// that reaches it stops, and the cipher refuses that length before it writes.
constexpr std::uint64_t kSpoolLimit = kMaxContainerData + kContainerHeader + 8;

void WriteOut(std::streambuf& out, std::span<const std::uint8_t> bytes) {
  const auto size = static_cast<std::streamsize>(bytes.size());
  if (out.sputn(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    throw FileAccessError("Cannot write standard output");
  }
}

std::unique_ptr<StreamTransform> OpenStream(Cipher& cipher, Direction dir, std::uint64_t size,
                                            const std::u16string& password) {
  return dir == Direction::kEncrypt ? cipher.EncryptStream(size, password)
                                    : cipher.DecryptStream(size, password);
}

}  // namespace

Error MissingSourceError(const Cipher& cipher, Direction dir) {
  const char* op = dir == Direction::kEncrypt ? "EncryptFile" : "DecryptFile";
  return OwnError("Error in " + std::string(cipher.CipherWord()) + " " + op +
                  " procedure (Source file does not exist).");
}

void TransformFile(Cipher& cipher, Direction dir, const std::filesystem::path& source,
                   const std::filesystem::path& dest, const std::u16string& password,
                   const PieceObserver& observer) {
  if (!SourceExists(source)) throw MissingSourceError(cipher, dir);
  SourceFile input(source);
  Destination output(dest, ResultMode(input.Mode()));
  const std::unique_ptr<StreamTransform> stream = OpenStream(cipher, dir, input.Size(), password);
  const ByteSink sink = [&output](std::span<const std::uint8_t> bytes) { output.Write(bytes); };
  Bytes chunk(kStreamChunk);
  std::uint64_t done = 0;
  observer.AfterPiece(done);
  while (const std::size_t got = input.Read(chunk)) {
    stream->Update(std::span(chunk).first(got), sink);
    observer.AfterPiece(done += got);
  }
  stream->Finish(sink);
  output.Commit();
}

void EncryptFile(Cipher& cipher, const std::filesystem::path& SourceFile,
                 const std::filesystem::path& DestFile, const std::u16string& password) {
  TransformFile(cipher, Direction::kEncrypt, SourceFile, DestFile, password);
}

void DecryptFile(Cipher& cipher, const std::filesystem::path& SourceFile,
                 const std::filesystem::path& DestFile, const std::u16string& password) {
  TransformFile(cipher, Direction::kDecrypt, SourceFile, DestFile, password);
}

void TransformStandardStreams(Cipher& cipher, Direction dir, const std::u16string& password,
                              std::streambuf& in, std::optional<std::uint64_t> in_size,
                              std::streambuf& out,
                              const std::function<void(std::uint64_t size)>& before_work,
                              const PieceObserver& observer) {
  std::optional<SpoolFile> spool;
  std::uint64_t size = kUnknownSize;
  if (in_size) {
    size = *in_size;
  } else if (cipher.StreamNeedsInputSize()) {
    spool.emplace();
    size = spool->Fill(in, kSpoolLimit);
  }
  if (size != kUnknownSize && before_work) before_work(size);

  const std::unique_ptr<StreamTransform> stream = OpenStream(cipher, dir, size, password);
  const ByteSink sink = [&out](std::span<const std::uint8_t> bytes) { WriteOut(out, bytes); };
  Bytes chunk(kStreamChunk);
  for (std::uint64_t done = 0;;) {
    const std::size_t got =
        spool ? spool->Read(chunk)
              : static_cast<std::size_t>(in.sgetn(reinterpret_cast<char*>(chunk.data()),
                                                  static_cast<std::streamsize>(chunk.size())));
    observer.AfterPiece(done);
    if (got == 0) break;
    stream->Update(std::span(chunk).first(got), sink);
    done += got;
  }
  stream->Finish(sink);
  if (out.pubsync() != 0) throw FileAccessError("Cannot write standard output");
}

}  // namespace encdec
