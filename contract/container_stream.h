#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "contract/block_container.h"
#include "contract/stream.h"

namespace encdec {

// The largest input a container can describe: its length must fit a signed
// 32-bit integer, as every reader of these containers expects.
inline constexpr std::int64_t kMaxContainerData =
    std::numeric_limits<std::int32_t>::max() / 8 * 8 - kContainerHeader;

// The bytes of a stream after its last whole block, carried over to the front
// of the next piece.
class BlockCarry {
 public:
  std::span<std::uint8_t> Bytes() noexcept { return std::span(bytes_).first(size_); }
  // Sets the carry to n bytes, returned for the caller to fill.
  std::span<std::uint8_t> Reset(std::size_t n) noexcept {
    size_ = n;
    return Bytes();
  }

  // Puts the carried bytes in front of piece's data and takes its partial
  // last block off the end for the next piece; piece is left whole blocks.
  void Rejoin(StreamBuffer& piece) {
    const std::span<std::uint8_t> front = piece.Prepend(size_);
    std::copy_n(bytes_.begin(), size_, front.begin());
    const std::span<const std::uint8_t> data = piece.Data();
    const std::size_t tail = data.size() % 8;
    std::copy(data.end() - static_cast<std::ptrdiff_t>(tail), data.end(), Reset(tail).begin());
    piece.DropBack(tail);
  }

 private:
  std::array<std::uint8_t, StreamBuffer::kHeadroom> bytes_{};
  std::size_t size_ = 0;
};

// Container encryption of an input of known length, piece by piece. The
// stream encrypts under its own copy of the block function's key.
template <BlockFunction B>
class ContainerEncryptStream final : public StreamTransform {
 public:
  ContainerEncryptStream(const B& block, std::uint64_t input_size, const RandomWordSource& random,
                         ProgressHandler handler)
      : StreamTransform(input_size),
        block_(block),
        progress_(ContainerLength(static_cast<std::int64_t>(input_size)), std::move(handler)) {
    const std::uint32_t random1 = random();
    const std::uint32_t random2 = random();
    WriteContainerHeader(carry_.Reset(kContainerHeader).data(), random1, random2,
                         static_cast<std::int32_t>(input_size));
  }

 private:
  void TransformPiece(StreamBuffer& piece) override {
    carry_.Rejoin(piece);
    Encrypt(piece.Data());
  }

  void FinishInto(StreamBuffer& last) override {
    const std::span<std::uint8_t> carried = carry_.Bytes();
    const std::size_t filled = (carried.size() + 7) / 8 * 8;
    const std::span<std::uint8_t> space = last.Space().first(filled);
    std::fill(std::copy(carried.begin(), carried.end(), space.begin()), space.end(), 0);
    last.Commit(filled);
    carry_.Reset(0);
    Encrypt(last.Data());
    progress_.Finish();
  }

  void Encrypt(std::span<std::uint8_t> blocks) {
    CbcEncrypt(block_, blocks.data(), blocks.size() / 8, chain_, progress_, offset_);
    offset_ += static_cast<std::int64_t>(blocks.size());
  }

  const B block_;
  ProgressTracker progress_;
  CbcChain chain_;
  BlockCarry carry_;
  std::int64_t offset_ = 0;
};

// Container decryption of a stored container of known length, piece by piece.
// The size descriptor is checked as soon as the block holding it is
// decrypted, so a wrong password fails before anything is emitted.
template <BlockFunction B>
class ContainerDecryptStream final : public StreamTransform {
 public:
  ContainerDecryptStream(const B& block, std::uint64_t total, ProgressHandler handler,
                         std::string size_message)
      : StreamTransform(total),
        block_(block),
        total_(static_cast<std::int64_t>(total)),
        progress_(total_, std::move(handler)),
        size_message_(std::move(size_message)) {
    // Whole blocks and room for the header, or the container cannot be read.
    if (total % 8 != 0 || total < 16) throw SubscriptOutOfRangeError(ErrorKind::kWrongKeyOrDamaged);
  }

 private:
  // The block after the first holds the size descriptor.
  static constexpr std::int64_t kDescriptorBlockEnd = 16;

  void TransformPiece(StreamBuffer& piece) override {
    carry_.Rejoin(piece);
    const std::span<std::uint8_t> blocks = piece.Data();
    const std::int64_t start = offset_;
    const std::int64_t end = start + static_cast<std::int64_t>(blocks.size());
    CbcDecrypt(block_, blocks.data(), blocks.size() / 8, chain_, progress_, start);
    offset_ = end;
    if (start < kDescriptorBlockEnd && end >= kDescriptorBlockEnd) {
      // The first block may have come in an earlier piece; only the
      // descriptor's bytes are read.
      std::array<std::uint8_t, kContainerHeader> header{};
      std::copy_n(blocks.begin() + (8 - start), 4, header.begin() + 8);
      data_end_ = kContainerHeader + CheckSizeDescriptor(header.data(), total_, size_message_);
    }
    // The data lies between the header and the zero fill.
    const std::int64_t from = std::clamp(kContainerHeader, start, end);
    const std::int64_t to = std::clamp(data_end_, from, end);
    piece.Narrow(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from));
  }

  void FinishInto(StreamBuffer&) override { progress_.Finish(); }

  const B block_;
  std::int64_t total_;
  ProgressTracker progress_;
  std::string size_message_;
  CbcChain chain_;
  BlockCarry carry_;
  std::int64_t offset_ = 0;
  std::int64_t data_end_ = 0;  // known once the descriptor is checked
};

}  // namespace encdec
