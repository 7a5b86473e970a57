#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>

#include "cipher/cipher.h"
#include "cipher/error.h"

namespace encdec {

// Called between two pieces of work; throws Cancelled to stop it. Nothing is
// written when a file operation is stopped.
using CancelCheck = std::function<void()>;

// What a transformation tells its caller between two pieces: it may stop the
// work (throw Cancelled), and it learns how many input bytes are done, for
// progress that does not depend on the cipher's own percentages.
struct PieceObserver {
  CancelCheck check_cancel;
  std::function<void(std::uint64_t input_done)> input_done;

  void AfterPiece(std::uint64_t done) const {
    if (check_cancel) check_cancel();
    if (input_done) input_done(done);
  }
};

// The file operations of every cipher: the source, read in pieces through the
// cipher's stream, into a destination that replaces an existing one only once
// the whole result is on disk; on any failure it is left as it was. Source
// and destination may be the same file. A missing source raises the cipher's
// missing-source message before anything is read or written.
void TransformFile(Cipher& cipher, Direction dir, const std::filesystem::path& source,
                   const std::filesystem::path& dest, const std::u16string& password,
                   const PieceObserver& observer = {});

void EncryptFile(Cipher& cipher, const std::filesystem::path& SourceFile,
                 const std::filesystem::path& DestFile, const std::u16string& password = {});
void DecryptFile(Cipher& cipher, const std::filesystem::path& SourceFile,
                 const std::filesystem::path& DestFile, const std::u16string& password = {});
// The same with a cipher object made for the one call.
inline void EncryptFile(Cipher&& cipher, const std::filesystem::path& SourceFile,
                        const std::filesystem::path& DestFile,
                        const std::u16string& password = {}) {
  EncryptFile(cipher, SourceFile, DestFile, password);
}
inline void DecryptFile(Cipher&& cipher, const std::filesystem::path& SourceFile,
                        const std::filesystem::path& DestFile,
                        const std::u16string& password = {}) {
  DecryptFile(cipher, SourceFile, DestFile, password);
}

// The missing-source error of a cipher's file operation: "Error in Skipjack
// EncryptFile procedure (Source file does not exist).".
Error MissingSourceError(const Cipher& cipher, Direction dir);

// Encrypts or decrypts all of in to out, a piece at a time, in memory that
// does not grow with the input. The block ciphers write the input's length
// first: when in_size does not give it (a pipe), the input is gathered in an
// unnamed temporary file first. Once the length is known (if it ever is),
// before_work is told it.
void TransformStandardStreams(Cipher& cipher, Direction dir, const std::u16string& password,
                              std::streambuf& in, std::optional<std::uint64_t> in_size,
                              std::streambuf& out,
                              const std::function<void(std::uint64_t size)>& before_work,
                              const PieceObserver& observer = {});

}  // namespace encdec
