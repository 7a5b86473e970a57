/*
 * Encrypts and decrypts the age payload as a sequence of 64 KiB chunks. Each chunk is sealed with
 * ChaChaPoly under a nonce built from its index and a flag marking the last chunk. PayloadSealer
 * and PayloadOpener buffer input in Update and hold back one full chunk until more bytes arrive,
 * since only then is it known not to be the last. Finish then seals or opens whatever remains as
 * the last chunk, and both classes pass output to the sink as soon as it is ready.
 */
#include "formats/age/format/payload.h"

#include <algorithm>
#include <array>
#include <string>

#include "error/error.h"

namespace encdec::age {
namespace {

using ChunkNonce = std::array<std::uint8_t, kAeadNonceSize>;

// An 11-byte big-endian chunk counter and the last-chunk flag.
ChunkNonce MakeNonce(std::uint64_t counter, bool last) {
  ChunkNonce nonce{};
  // The counter fills bytes 3 to 10, big-endian, leaving bytes 0 to 2 zero; counter 1 with the
  // last flag gives byte 10 = 1 and byte 11 = 1.
  for (std::size_t i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

// Chunks are numbered from 1 in the message.
Error DamagedChunk(std::uint64_t counter) {
  return OwnError("The age file is damaged or was tampered with: its payload chunk " +
                  std::to_string(counter + 1) + " does not authenticate.");
}

Error Truncated() {
  return OwnError(
      "The age file is truncated: it ends before its last chunk; get the complete file.");
}

}  // namespace

Key PayloadKey(const FileKey& file_key, std::span<const std::uint8_t> nonce) {
  return HkdfSha256(file_key, nonce, "payload");
}

PayloadSealer::PayloadSealer(const Key& payload_key)
    : buffer_(kChunkSize), sealed_(kSealedChunkSize) {
  aead_.SetKey(payload_key);
}

void PayloadSealer::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  while (!input.empty()) {
    if (buffered_ == kChunkSize) {  // more input follows: the chunk is not the last
      Seal({buffer_.data(), kChunkSize}, false, sink);
      buffered_ = 0;
    }
    // Input longer than a full chunk is sealed straight from input, skipping the copy; a chunk of
    // exactly full size is buffered instead, as it may be the last.
    if (buffered_ == 0 && input.size() > kChunkSize) {
      Seal(input.first(kChunkSize), false, sink);
      input = input.subspan(kChunkSize);
      continue;
    }
    const std::size_t take = std::min(input.size(), kChunkSize - buffered_);
    std::copy_n(input.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    input = input.subspan(take);
  }
}

void PayloadSealer::Finish(const ByteSink& sink) {
  // With no input at all this seals a single empty last chunk.
  Seal({buffer_.data(), buffered_}, true, sink);
  buffered_ = 0;
}

void PayloadSealer::Seal(std::span<const std::uint8_t> chunk, bool last, const ByteSink& sink) {
  aead_.Seal(MakeNonce(counter_++, last), chunk, sealed_.data());
  sink({sealed_.data(), chunk.size() + kTagSize});
}

PayloadOpener::PayloadOpener(const Key& payload_key)
    : buffer_(kSealedChunkSize), plain_(kChunkSize) {
  aead_.SetKey(payload_key);
}

void PayloadOpener::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  while (!input.empty()) {
    if (buffered_ == kSealedChunkSize) {  // more input follows: the chunk is not the last
      OpenMiddle({buffer_.data(), kSealedChunkSize}, sink);
      buffered_ = 0;
    }
    if (buffered_ == 0 && input.size() > kSealedChunkSize) {
      OpenMiddle(input.first(kSealedChunkSize), sink);
      input = input.subspan(kSealedChunkSize);
      continue;
    }
    const std::size_t take = std::min(input.size(), kSealedChunkSize - buffered_);
    std::copy_n(input.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    input = input.subspan(take);
  }
}

void PayloadOpener::OpenMiddle(std::span<const std::uint8_t> chunk, const ByteSink& sink) {
  // The chunk is tried first as a middle chunk; if that fails, the last-chunk nonce separates a
  // final chunk followed by more data from a damaged one.
  if (!aead_.Open(MakeNonce(counter_, false), chunk, plain_.data())) {
    if (aead_.Open(MakeNonce(counter_, true), chunk, plain_.data())) {
      // The last chunk is authentic: it is released, as age does, before the
      // data after it is refused.
      sink({plain_.data(), kChunkSize});
      throw OwnError(
          "The age file has data after its last chunk: something was appended to it, or it was "
          "damaged.");
    }
    throw DamagedChunk(counter_);
  }
  ++counter_;
  sink({plain_.data(), kChunkSize});
}

void PayloadOpener::Finish(const ByteSink& sink) {
  const std::span<const std::uint8_t> chunk(buffer_.data(), buffered_);
  if (buffered_ == 0 && counter_ == 0) {
    throw OwnError(
        "The age file has no payload after its header: it is truncated. Get the complete file.");
  }
  // A last chunk holds at least its tag, so fewer bytes cannot be a whole chunk.
  if (buffered_ < kTagSize) throw Truncated();
  if (!aead_.Open(MakeNonce(counter_, true), chunk, plain_.data())) {
    // A full chunk that authenticates only as a middle chunk means the chunks after it are
    // missing.
    if (buffered_ == kSealedChunkSize &&
        aead_.Open(MakeNonce(counter_, false), chunk, plain_.data())) {
      sink({plain_.data(), kChunkSize});  // authentic, as far as it goes
      throw Truncated();
    }
    throw DamagedChunk(counter_);
  }
  // An empty last chunk is allowed only as the sole chunk of an empty payload.
  if (buffered_ == kTagSize && counter_ > 0) {
    throw OwnError(
        "The age file ends with an empty last chunk, which the format forbids: it was not made "
        "by a conforming age implementation, or it was tampered with.");
  }
  ++counter_;
  buffered_ = 0;
  sink({plain_.data(), chunk.size() - kTagSize});
}

}  // namespace encdec::age
