/*
 * Implements the stream plumbing. InputMeter checks input against the announced length.
 * StreamBuffer keeps kHeadroom bytes in front of committed data for bytes a stream prepends.
 * Transform and Finish(buffer) meter the input and call the in-place hooks. The defaults bridge
 * the two ways: TransformPiece and FinishInto run Update and Finish(sink) into adopted memory,
 * while Update and Finish(sink) run Transform and Finish(buffer) over a scratch buffer. A subclass
 * overriding neither pair would recurse; AdaptingScope turns that into a logic_error.
 */
#include "contract/stream.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "error/error.h"

namespace encdec {
namespace {

Error ChangedWhileRead() {
  return FileAccessError("The source changed in size while it was being read");
}

}  // namespace

void InputMeter::Take(std::size_t n) {
  if (!known_) return;
  // More bytes than announced, or too few at RequireEnd, means the source changed size; with
  // kUnknownSize both checks are skipped.
  if (n > remaining_) throw ChangedWhileRead();
  remaining_ -= n;
}

void InputMeter::RequireEnd() const {
  if (known_ && remaining_ != 0) throw ChangedWhileRead();
}

StreamBuffer::StreamBuffer(std::size_t capacity) : capacity_(std::max(capacity, kHeadroom)) {}

std::span<std::uint8_t> StreamBuffer::Space() {
  // Allocated at first use, and again after Adopt gave the buffer other memory.
  if (storage_.size() < kHeadroom + capacity_) storage_.resize(kHeadroom + capacity_);
  // Data starts kHeadroom bytes in, leaving room for Prepend in front of committed input.
  return {storage_.data() + kHeadroom, capacity_};
}

void StreamBuffer::Commit(std::size_t n) {
  if (n > capacity_) throw std::logic_error("StreamBuffer::Commit: more than Space() holds");
  // Ensures storage exists, or is regrown after Adopt, before begin_ and end_ index into it.
  Space();
  begin_ = kHeadroom;
  end_ = kHeadroom + n;
}

std::span<std::uint8_t> StreamBuffer::Prepend(std::size_t n) {
  // After Commit, begin_ is kHeadroom, so at most 16 bytes fit; after Adopt, begin_ is 0 and any
  // non-zero Prepend throws.
  if (n > begin_) throw std::logic_error("StreamBuffer::Prepend: no room before the data");
  begin_ -= n;
  return {storage_.data() + begin_, n};
}

void StreamBuffer::DropBack(std::size_t n) {
  if (n > end_ - begin_) throw std::logic_error("StreamBuffer::DropBack: past the data");
  end_ -= n;
}

void StreamBuffer::Narrow(std::size_t offset, std::size_t count) {
  if (offset > end_ - begin_ || count > end_ - begin_ - offset) {
    throw std::logic_error("StreamBuffer::Narrow: past the data");
  }
  begin_ += offset;
  end_ = begin_ + count;
}

Bytes StreamBuffer::Adopt(Bytes&& bytes) noexcept {
  Bytes old = std::exchange(storage_, std::move(bytes));
  begin_ = 0;
  end_ = storage_.size();
  return old;
}

StreamTransform::StreamTransform(std::uint64_t input_size) : input_(input_size) {}

StreamTransform::~StreamTransform() = default;

void StreamTransform::Transform(StreamBuffer& piece) {
  input_.Take(piece.Data().size());
  TransformPiece(piece);
}

void StreamTransform::Finish(StreamBuffer& last) {
  input_.RequireEnd();
  // Emptied first, so a FinishInto that writes nothing yields empty output.
  last.Clear();
  FinishInto(last);
}

namespace {

// Sets a flag for as long as it lives; a second one while it is set means
// the defaults call each other.
class AdaptingScope {
 public:
  explicit AdaptingScope(bool& flag) : flag_(flag) {
    if (flag_) {
      throw std::logic_error("a StreamTransform implements neither TransformPiece nor Update");
    }
    flag_ = true;
  }
  ~AdaptingScope() { flag_ = false; }
  AdaptingScope(const AdaptingScope&) = delete;
  AdaptingScope& operator=(const AdaptingScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void StreamTransform::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  const AdaptingScope scope(adapting_);
  // No larger than the pieces need: a small input costs no chunk-sized buffer.
  const std::size_t wanted = std::min(input.size(), kStreamChunk);
  // A new scratch buffer is made only for larger input, capped at kStreamChunk; a 10-byte Update
  // gets capacity 16, because StreamBuffer raises it to kHeadroom.
  if (!scratch_ || scratch_->Capacity() < wanted) scratch_ = std::make_unique<StreamBuffer>(wanted);
  while (!input.empty()) {
    const std::size_t n = std::min(input.size(), scratch_->Capacity());
    std::copy_n(input.begin(), n, scratch_->Space().begin());
    scratch_->Commit(n);
    // Going through Transform meters Update's input against the announced length as well.
    Transform(*scratch_);
    if (!scratch_->Data().empty()) sink(scratch_->Data());
    input = input.subspan(n);
  }
}

void StreamTransform::Finish(const ByteSink& sink) {
  const AdaptingScope scope(adapting_);
  // kHeadroom capacity covers the at most 16 bytes a container stream's FinishInto writes into
  // Space().
  StreamBuffer last(StreamBuffer::kHeadroom);
  Finish(last);
  if (!last.Data().empty()) sink(last.Data());
}

template <class Work>
void StreamTransform::Collect(StreamBuffer& piece, const Work& work) {
  const AdaptingScope scope(adapting_);
  // Reuses memory taken back from the previous piece, so steady streaming allocates only when
  // output grows.
  Bytes out = std::move(spare_);
  out.clear();
  work([&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  });
  // The piece now owns the output; its former storage becomes spare_, and its Space() regrows
  // storage on next use.
  spare_ = piece.Adopt(std::move(out));
}

void StreamTransform::TransformPiece(StreamBuffer& piece) {
  Collect(piece, [this, &piece](const ByteSink& sink) { Update(piece.Data(), sink); });
}

void StreamTransform::FinishInto(StreamBuffer& last) {
  Collect(last, [this](const ByteSink& sink) { Finish(sink); });
}

}  // namespace encdec
