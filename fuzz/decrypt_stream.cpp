// Streaming decryption fed in pieces against DecryptByte of the whole input:
// both fail with the same error number, or both give the same bytes and the
// same progress.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "error/error.h"
#include "fuzz/fuzz_input.h"
#include "text/password.h"

namespace {

using namespace encdec;

struct Result {
  std::optional<std::int32_t> error;
  Bytes output;
  std::vector<std::int32_t> progress;
};

// The first byte of the data sets the piece sizes; the rest is the stored input.
Result Streamed(const fuzz::CipherInput& input, std::uint8_t piece_seed,
                std::span<const std::uint8_t> stored) {
  Result result;
  const std::unique_ptr<Cipher> cipher = input.algorithm->create();
  fuzz::ProgressLog progress;
  cipher->SetProgressHandler(progress.Handler());
  const ByteSink sink = [&](std::span<const std::uint8_t> bytes) {
    result.output.insert(result.output.end(), bytes.begin(), bytes.end());
  };
  try {
    const std::unique_ptr<StreamTransform> stream =
        cipher->DecryptStream(stored.size(), PasswordBytes(input.password));
    for (std::size_t at = 0, k = 1; at < stored.size(); ++k) {
      // Pieces of 0 to 60 bytes; the step never stays at 0.
      const std::size_t step = (piece_seed + k * k) % 61;
      const std::size_t piece = std::min(stored.size() - at, step);
      stream->Update(stored.subspan(at, piece), sink);
      at += piece;
    }
    stream->Finish(sink);
  } catch (const Error& e) {
    result.error = e.Number();
  }
  result.progress = progress.values;
  return result;
}

Result Whole(const fuzz::CipherInput& input, std::span<const std::uint8_t> stored) {
  Result result;
  const std::unique_ptr<Cipher> cipher = input.algorithm->create();
  fuzz::ProgressLog progress;
  cipher->SetProgressHandler(progress.Handler());
  result.output.assign(stored.begin(), stored.end());
  try {
    cipher->DecryptByte(result.output, PasswordBytes(input.password));
  } catch (const Error& e) {
    result.error = e.Number();
  }
  result.progress = progress.values;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CipherInput input;
  if (!fuzz::ParseCipherInput(data, size, input) || input.rest.empty()) return 0;
  const std::span<const std::uint8_t> stored = input.rest.subspan(1);
  const Result streamed = Streamed(input, input.rest[0], stored);
  const Result whole = Whole(input, stored);
  fuzz::Require(streamed.error == whole.error, "the stream and the whole buffer fail differently");
  if (whole.error) return 0;
  fuzz::Require(streamed.output == whole.output, "the stream and the whole buffer differ");
  fuzz::Require(streamed.progress == whole.progress, "the stream reports other progress");
  return 0;
}
