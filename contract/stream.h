#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "contract/bytes.h"

namespace encdec {

// Receives the output of a stream transformation, piece by piece.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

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

// One piece of a stream in memory its holder owns. The holder reads input
// straight into Space() and commits it; a stream transforms it in place; then
// Data() is the output to hand on. Streams keep no reference to a buffer, so a
// holder may pass buffers from a reading thread to the cipher's and on to a
// writing thread, and reuse them, without copying.
//
// A block cipher's pieces rarely end on a block boundary (the container's
// 12-byte header alone shifts the data by half a block): the stream puts the
// few bytes it carried over from the previous piece into the room before the
// data and keeps the partial block at the end for the next piece, so only
// those bytes are ever copied.
class StreamBuffer {
 public:
  // The most bytes a stream puts in front of a piece: a container header and
  // a partial block.
  static constexpr std::size_t kHeadroom = 16;

  // capacity: the most input one piece holds; at least kHeadroom.
  explicit StreamBuffer(std::size_t capacity = kStreamChunk);

  std::size_t Capacity() const noexcept { return capacity_; }

  // Where the next input goes: Capacity() bytes.
  std::span<std::uint8_t> Space();
  // The first n bytes of Space() are the next input; the data before is gone.
  void Commit(std::size_t n);

  // The input once committed, the output once transformed.
  std::span<std::uint8_t> Data() noexcept { return {storage_.data() + begin_, end_ - begin_}; }
  std::span<const std::uint8_t> Data() const noexcept {
    return {storage_.data() + begin_, end_ - begin_};
  }

  // For streams: extends the data by n bytes at the front (n at most
  // kHeadroom after a Commit) and returns them.
  std::span<std::uint8_t> Prepend(std::size_t n);
  // For streams: removes n bytes from the end of the data.
  void DropBack(std::size_t n);
  // For streams: narrows the data to count bytes from offset on.
  void Narrow(std::size_t offset, std::size_t count);
  // For streams: the data becomes all of bytes, whose memory the buffer takes
  // over (output that is not the input transformed in place, which no
  // capacity bounds); returns the memory it held before.
  Bytes Adopt(Bytes&& bytes) noexcept;
  // For streams: empties the data.
  void Clear() noexcept { begin_ = end_ = 0; }

 private:
  Bytes storage_;  // allocated by the first Space()
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A byte operation over input that arrives in pieces. The bytes it emits and
// the progress it reports are those of the whole-buffer operation; memory
// stays bounded whatever the length. A stream owns everything it needs (a
// copy of the key, the progress handler), so the object that made it may be
// re-keyed or destroyed while it runs. One thread at a time may use it.
//
// Its input comes in one of two ways: in place, in buffers the caller owns
// (Transform), or held elsewhere and copied in (Update); a caller uses one
// way for the whole stream. A stream implements one way and gets the other:
// TransformPiece and FinishInto for work in place, or Update and
// Finish(sink) for work that copies anyway (output of another length).
class StreamTransform {
 public:
  virtual ~StreamTransform();

  // Transforms the input piece holds, in place: afterwards piece.Data() is
  // the output to hand on. A stream that works in place leaves it in the
  // piece's memory, at most StreamBuffer::kHeadroom bytes longer than the
  // input; one that does not gives the piece other memory.
  void Transform(StreamBuffer& piece);
  // After the last input: last.Data() becomes the rest of the output, and the
  // operation ends (progress 100).
  void Finish(StreamBuffer& last);

  // Takes input held elsewhere; sink receives each piece of output that is
  // not empty.
  virtual void Update(std::span<const std::uint8_t> input, const ByteSink& sink);
  // After the last input: emits the rest and ends the operation.
  virtual void Finish(const ByteSink& sink);

 protected:
  // input_size: the length the input must have, or kUnknownSize (any).
  explicit StreamTransform(std::uint64_t input_size = kUnknownSize);

 private:
  // The work in place; by default through Update and Finish(sink).
  virtual void TransformPiece(StreamBuffer& piece);
  virtual void FinishInto(StreamBuffer& last);

  // Runs Update or Finish(sink) into a buffer's own memory.
  template <class Work>
  void Collect(StreamBuffer& piece, const Work& work);

  InputMeter input_;
  std::unique_ptr<StreamBuffer> scratch_;  // for the default Update, made at its first call
  Bytes spare_;                            // memory the default TransformPiece reuses
  bool adapting_ = false;                  // inside a default member, to catch a loop
};

}  // namespace encdec
