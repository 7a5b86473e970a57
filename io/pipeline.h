#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "contract/stream.h"

namespace encdec {

// The stages that move a stream of bytes from an input, through a
// transformation done in place, to an output.
struct PipelineStages {
  // Fills the start of out; fewer bytes than it holds only at the end, and 0
  // once the input has ended.
  std::function<std::size_t(std::span<std::uint8_t>)> read;
  // Transforms a piece of input in place (see StreamTransform::Transform).
  std::function<void(StreamBuffer&)> transform;
  // After the last piece: puts the rest of the output into the piece.
  std::function<void(StreamBuffer&)> finish;
  // Writes a piece of output, all of it.
  std::function<void(std::span<const std::uint8_t>)> write;
  // Learns how many input bytes are transformed; called after every piece
  // and, while the transformation waits for a piece, every few tens of
  // milliseconds. Throws (Cancelled, say) to stop the work.
  std::function<void(std::uint64_t input_done)> checkpoint;
};

// How the pipeline holds its data: pieces of piece_size bytes, at most
// `pieces` of them in memory at once.
struct PipelineShape {
  std::size_t pieces = 4;
  std::size_t piece_size = kStreamChunk;
};

// Runs the stages overlapped: reading on a thread of its own, transforming
// on the caller's thread, writing on a third, with the pieces passed between
// them and reused, so reading the next piece and writing the last take no
// time from the transformation. Returns once the input has ended and the
// whole output is written. When any stage throws, all three stop (a read or
// write blocked on a pipe or terminal included) and the first exception is
// rethrown here; nothing is written after it.
void RunPipeline(const PipelineStages& stages, PipelineShape shape = {});

// The same stages one after another on the caller's thread, for inputs too
// small for the threads to pay.
void RunInSeries(const PipelineStages& stages, std::size_t piece_size = kStreamChunk);

}  // namespace encdec
