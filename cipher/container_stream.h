#pragma once

#include <algorithm>
#include <string>

#include "cipher/block_container.h"
#include "cipher/stream.h"

namespace encdec {

// The largest input a container can describe: its length must fit a signed
// 32-bit integer, as every reader of these containers expects.
inline constexpr std::int64_t kMaxContainerData =
    std::numeric_limits<std::int32_t>::max() / 8 * 8 - kContainerHeader;

// Gathers input into chunks of kStreamChunk bytes and hands each full chunk
// to Derived::Flush; Derived flushes the last, partial one in Finish.
template <class Derived>
class ChunkedStream : public StreamTransform {
 public:
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override {
    input_.Take(input.size());
    while (!input.empty()) {
      const std::size_t take = std::min(input.size(), kStreamChunk - buffer_.size());
      buffer_.insert(buffer_.end(), input.begin(), input.begin() + take);
      input = input.subspan(take);
      if (buffer_.size() == kStreamChunk) static_cast<Derived*>(this)->Flush(sink);
    }
  }

 protected:
  explicit ChunkedStream(std::uint64_t input_size) : input_(input_size) {
    buffer_.reserve(kStreamChunk);
  }

  InputMeter input_;
  Bytes buffer_;
};

// Container encryption of an input of known length, chunk by chunk.
template <BlockFunction B>
class ContainerEncryptStream final : public ChunkedStream<ContainerEncryptStream<B>> {
  using Base = ChunkedStream<ContainerEncryptStream<B>>;
  friend Base;
  using Base::buffer_;
  using Base::input_;

 public:
  ContainerEncryptStream(const B& block, std::uint64_t input_size, const RandomWordSource& random,
                         const ProgressHandler& handler)
      : Base(input_size),
        block_(block),
        total_(ContainerLength(static_cast<std::int64_t>(input_size))),
        progress_(total_, handler) {
    buffer_.resize(kContainerHeader);
    const std::uint32_t random1 = random();
    const std::uint32_t random2 = random();
    WriteContainerHeader(buffer_.data(), random1, random2, static_cast<std::int32_t>(input_size));
  }

  void Finish(const ByteSink& sink) override {
    input_.RequireEnd();
    buffer_.resize((buffer_.size() + 7) / 8 * 8);  // the zero fill
    Flush(sink);
    progress_.Finish();
  }

 private:
  void Flush(const ByteSink& sink) {
    CbcEncrypt(block_, buffer_.data(), buffer_.size() / 8, chain_, progress_, offset_);
    offset_ += static_cast<std::int64_t>(buffer_.size());
    sink(buffer_);
    buffer_.clear();
  }

  const B& block_;
  std::int64_t total_;
  ProgressTracker progress_;
  CbcChain chain_;
  std::int64_t offset_ = 0;
};

// Container decryption of a stored container of known length, chunk by chunk.
// The size descriptor is checked as soon as the first chunk is decrypted, so a
// wrong password fails before the rest is read and before anything is emitted.
template <BlockFunction B>
class ContainerDecryptStream final : public ChunkedStream<ContainerDecryptStream<B>> {
  using Base = ChunkedStream<ContainerDecryptStream<B>>;
  friend Base;
  using Base::buffer_;
  using Base::input_;

 public:
  ContainerDecryptStream(const B& block, std::uint64_t total, const ProgressHandler& handler,
                         std::string size_message)
      : Base(total),
        block_(block),
        total_(static_cast<std::int64_t>(total)),
        progress_(total_, handler),
        size_message_(std::move(size_message)) {
    // Whole blocks and room for the header, or the container cannot be read.
    if (total % 8 != 0 || total < 16) throw SubscriptOutOfRangeError();
  }

  void Finish(const ByteSink& sink) override {
    input_.RequireEnd();
    Flush(sink);
    progress_.Finish();
  }

 private:
  void Flush(const ByteSink& sink) {
    CbcDecrypt(block_, buffer_.data(), buffer_.size() / 8, chain_, progress_, offset_);
    std::size_t skip = 0;
    if (offset_ == 0) {
      data_left_ = CheckSizeDescriptor(buffer_.data(), total_, size_message_);
      skip = kContainerHeader;
    }
    offset_ += static_cast<std::int64_t>(buffer_.size());
    const auto emit = static_cast<std::size_t>(
        std::min<std::int64_t>(data_left_, static_cast<std::int64_t>(buffer_.size() - skip)));
    if (emit > 0) sink(std::span(buffer_).subspan(skip, emit));
    data_left_ -= static_cast<std::int64_t>(emit);
    buffer_.clear();
  }

  const B& block_;
  std::int64_t total_;
  ProgressTracker progress_;
  std::string size_message_;
  CbcChain chain_;
  std::int64_t offset_ = 0;
  std::int64_t data_left_ = 0;
};

}  // namespace encdec
