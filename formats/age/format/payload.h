#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "contract/bytes.h"
#include "contract/stream.h"
#include "formats/age/format/file_key.h"

namespace encdec::age {

inline constexpr std::size_t kChunkSize = std::size_t{64} << 10;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
inline constexpr std::size_t kPayloadNonceSize = 16;

// The payload key of a file key and the payload's nonce.
Key PayloadKey(const FileKey& file_key, std::span<const std::uint8_t> nonce);

// Encrypts the payload in 64 KiB chunks. A chunk is sealed once it is known
// whether it is the last one: a full chunk waits for the next byte.
class PayloadSealer {
 public:
  explicit PayloadSealer(const Key& payload_key);
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink);
  void Finish(const ByteSink& sink);

 private:
  void Seal(std::span<const std::uint8_t> chunk, bool last, const ByteSink& sink);

  ChaChaPoly aead_;
  Bytes buffer_;
  std::size_t buffered_ = 0;
  Bytes sealed_;
  std::uint64_t counter_ = 0;
};

// Decrypts the payload chunk by chunk and emits only authenticated plaintext.
// Throws Error on a chunk that does not authenticate, a file that ends before
// its last chunk, an empty last chunk after others, or data after the last
// chunk.
class PayloadOpener {
 public:
  explicit PayloadOpener(const Key& payload_key);
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink);
  void Finish(const ByteSink& sink);

 private:
  void OpenMiddle(std::span<const std::uint8_t> chunk, const ByteSink& sink);

  ChaChaPoly aead_;
  Bytes buffer_;
  std::size_t buffered_ = 0;
  Bytes plain_;
  std::uint64_t counter_ = 0;
};

}  // namespace encdec::age
