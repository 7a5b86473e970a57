#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "cipher/bytes.h"

namespace encdec {

// Receives the output of a stream transformation, piece by piece.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// A byte operation over input of a known length that arrives in pieces. The
// bytes it emits and the progress it reports are those of the whole-buffer
// operation; memory stays bounded whatever the length.
class StreamTransform {
 public:
  virtual ~StreamTransform() = default;
  // Takes the next input bytes; may emit output.
  virtual void Update(std::span<const std::uint8_t> input, const ByteSink& sink) = 0;
  // After the last input: emits the rest and ends the operation (progress 100).
  virtual void Finish(const ByteSink& sink) = 0;
};

// The size of the pieces files are read and written in.
inline constexpr std::size_t kStreamChunk = std::size_t{1} << 20;

// The input length of a stream over input that ends when it ends (a pipe).
// Only algorithms whose output does not depend on the length accept it; see
// Cipher::StreamNeedsInputSize.
inline constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

// Counts input against the length announced at the start (any length when it
// is kUnknownSize).
class InputMeter {
 public:
  explicit InputMeter(std::uint64_t expected)
      : remaining_(expected), known_(expected != kUnknownSize) {}
  void Take(std::size_t n);
  void RequireEnd() const;

 private:
  std::uint64_t remaining_;
  bool known_;
};

}  // namespace encdec
