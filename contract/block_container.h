#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "contract/bytes.h"
#include "contract/progress.h"
#include "contract/random_word.h"
#include "contract/words.h"
#include "error/error.h"

// The block container wraps n bytes for the 64-bit block ciphers:
//   offset 0  random word 1 (little-endian, 0 .. 2147483646)
//   offset 4  random word 2
//   offset 8  n, signed 32-bit little-endian
//   offset 12 the n data bytes, then zero fill to a whole number of 8-byte blocks
// and encrypts it in CBC mode from an all-zero chaining value. A block is two
// big-endian words, left (bytes 0..3) and right (bytes 4..7).
namespace encdec {

// A 64-bit block function: both members transform the two words in place.
template <class B>
concept BlockFunction = requires(const B& b, std::uint32_t& left, std::uint32_t& right) {
  b.EncryptBlock(left, right);
  b.DecryptBlock(left, right);
};

// A block function that can also decrypt several independent blocks at once;
// words holds left0, right0, left1, right1, ...
template <class B>
concept MultiBlockDecrypt = requires(const B& b, std::uint32_t* words, std::size_t count) {
  b.DecryptBlocks(words, count);
};

// A block function that is a linear map Enter, the rounds, and Enter's
// inverse Exit, and that offers the rounds alone: EncryptEntered(Enter(x)) is
// Enter(EncryptBlock(x)).
template <class B>
concept EnteredEncrypt = requires(const B& b, std::uint32_t& left, std::uint32_t& right) {
  b.Enter(left, right);
  b.Exit(left, right);
  b.EncryptEntered(left, right);
};

inline constexpr std::int64_t kContainerHeader = 12;

// Container length for n data bytes: n + 12 rounded up to a multiple of 8.
// Raises the overflow error when it would not fit a signed 32-bit length.
inline std::int64_t ContainerLength(std::int64_t n) {
  const std::int64_t total = (n + kContainerHeader + 7) / 8 * 8;
  if (total > std::numeric_limits<std::int32_t>::max()) throw OverflowError();
  return total;
}

// The chaining value: the previous stored block.
struct CbcChain {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
};

// CbcEncrypt for a block function with an entered form. Enter(p ^ c) is
// Enter(p) ^ Enter(c), so the chain stays entered: each block's Enter and Exit
// run beside the next block's rounds instead of on the serial path.
template <EnteredEncrypt B>
void CbcEncryptEntered(const B& block, std::uint8_t* data, std::size_t count, CbcChain& chain,
                       ProgressTracker& progress, std::int64_t offset) {
  std::uint32_t left = chain.left, right = chain.right;
  block.Enter(left, right);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t* p = data + 8 * k;
    std::uint32_t plain_left = LoadBE32(p), plain_right = LoadBE32(p + 4);
    block.Enter(plain_left, plain_right);
    left ^= plain_left;
    right ^= plain_right;
    block.EncryptEntered(left, right);
    std::uint32_t out_left = left, out_right = right;
    block.Exit(out_left, out_right);
    StoreBE32(p, out_left);
    StoreBE32(p + 4, out_right);
    progress.Step(offset + static_cast<std::int64_t>(8 * k));
  }
  block.Exit(left, right);
  chain = {left, right};
}

// Encrypts count blocks at data in place, continuing the chain. offset is the
// position of the first block in the whole container, for progress.
template <BlockFunction B>
void CbcEncrypt(const B& block, std::uint8_t* data, std::size_t count, CbcChain& chain,
                ProgressTracker& progress, std::int64_t offset) {
  if constexpr (EnteredEncrypt<B>) {
    CbcEncryptEntered(block, data, count, chain, progress, offset);
  } else {
    std::uint32_t left = chain.left, right = chain.right;
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t* p = data + 8 * k;
      left ^= LoadBE32(p);
      right ^= LoadBE32(p + 4);
      block.EncryptBlock(left, right);
      StoreBE32(p, left);
      StoreBE32(p + 4, right);
      progress.Step(offset + static_cast<std::int64_t>(8 * k));
    }
    chain = {left, right};
  }
}

// Decrypts count blocks at data in place, continuing the chain. The blocks of
// CBC decryption are independent, so they go to the block function in batches.
template <BlockFunction B>
void CbcDecrypt(const B& block, std::uint8_t* data, std::size_t count, CbcChain& chain,
                ProgressTracker& progress, std::int64_t offset) {
  constexpr std::size_t kBatch = 64;
  std::uint32_t words[2 * kBatch];
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kBatch, count - done);
    std::uint8_t* p = data + 8 * done;
    for (std::size_t i = 0; i < n; ++i) {
      words[2 * i] = LoadBE32(p + 8 * i);
      words[2 * i + 1] = LoadBE32(p + 8 * i + 4);
    }
    const CbcChain next{words[2 * n - 2], words[2 * n - 1]};
    if constexpr (MultiBlockDecrypt<B>) {
      block.DecryptBlocks(words, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) block.DecryptBlock(words[2 * i], words[2 * i + 1]);
    }
    // Backwards, so each block's predecessor still holds its stored form.
    for (std::size_t i = n; i-- > 0;) {
      const std::uint32_t prev_left = i ? LoadBE32(p + 8 * i - 8) : chain.left;
      const std::uint32_t prev_right = i ? LoadBE32(p + 8 * i - 4) : chain.right;
      StoreBE32(p + 8 * i, words[2 * i] ^ prev_left);
      StoreBE32(p + 8 * i + 4, words[2 * i + 1] ^ prev_right);
    }
    chain = next;
    for (std::size_t i = 0; i < n; ++i) {
      progress.Step(offset + static_cast<std::int64_t>(8 * (done + i)));
    }
    done += n;
  }
}

// Writes the 12-byte header of a container for n data bytes.
inline void WriteContainerHeader(std::uint8_t* header, std::uint32_t random1, std::uint32_t random2,
                                 std::int32_t n) {
  StoreLE32(header, random1);
  StoreLE32(header + 4, random2);
  StoreLE32(header + 8, static_cast<std::uint32_t>(n));
}

// Checks the size descriptor of a decrypted container of total bytes and
// returns the data length it gives.
inline std::int32_t CheckSizeDescriptor(const std::uint8_t* header, std::int64_t total,
                                        const std::string& size_message) {
  const auto size = static_cast<std::int32_t>(LoadLE32(header + 8));
  const std::int64_t margin = total - size;
  if (margin > std::numeric_limits<std::int32_t>::max())
    throw OverflowError(ErrorKind::kWrongKeyOrDamaged);
  if (size < 0 || margin < 12 || margin > 19)
    throw OwnError(size_message, ErrorKind::kWrongKeyOrDamaged);
  return size;
}

// The plain form of one stored block: the block function's inverse, then the
// chaining value (the previous stored block, or zero before the first).
template <BlockFunction B>
void DecryptStoredBlock(const B& block, const std::uint8_t* stored, const std::uint8_t* previous,
                        std::uint8_t* plain) {
  std::uint32_t left = LoadBE32(stored), right = LoadBE32(stored + 4);
  block.DecryptBlock(left, right);
  StoreBE32(plain, left ^ (previous ? LoadBE32(previous) : 0));
  StoreBE32(plain + 4, right ^ (previous ? LoadBE32(previous + 4) : 0));
}

// Whether stored bytes of total length could be a container under block's key,
// from their first 16 bytes (head) and last 16 bytes (tail) alone, at a cost
// that does not depend on the length: whole blocks, both random words below
// 2^31, a size descriptor s >= 0 with total - s in 12 .. 19, and zero fill.
// Under a wrong key or another algorithm the decrypted blocks are as good as
// random. The size descriptor alone then passes with chance at most 8 / 2^32
// whatever the stored bytes; when the first, second and last stored blocks
// differ (real files), the top bits (1/4) and the f fill bytes (2^-8f) are
// independent of it, so a wrong key passes with chance 2^-34 * (1 + 2^-8 + ...)
// < 2^-33.99.
template <BlockFunction B>
bool ContainerFits(const B& block, std::span<const std::uint8_t, 16> head,
                   std::span<const std::uint8_t, 16> tail, std::uint64_t total) {
  if (total % 8 != 0 || total < 16) return false;
  std::uint8_t header[16];
  DecryptStoredBlock(block, head.data(), nullptr, header);
  DecryptStoredBlock(block, head.data() + 8, head.data(), header + 8);
  if (header[3] >= 0x80 || header[7] >= 0x80) return false;
  const auto size = static_cast<std::int32_t>(LoadLE32(header + 8));
  if (size < 0) return false;
  const std::uint64_t data_end = static_cast<std::uint64_t>(kContainerHeader + size);
  if (total < data_end || total - data_end > 7) return false;
  std::uint8_t last[8];
  DecryptStoredBlock(block, tail.data() + 8, tail.data(), last);
  return std::all_of(last + 8 - (total - data_end), last + 8,
                     [](std::uint8_t b) { return b == 0; });
}

// Container encryption of the whole buffer, in place.
template <BlockFunction B>
void ContainerEncrypt(const B& block, Bytes& buffer, const RandomWordSource& random,
                      const ProgressHandler& handler) {
  const auto n = static_cast<std::int64_t>(buffer.size());
  const std::int64_t total = ContainerLength(n);
  const std::uint32_t random1 = random();
  const std::uint32_t random2 = random();
  buffer.resize(static_cast<std::size_t>(total));  // the fill bytes come out zero
  std::memmove(buffer.data() + kContainerHeader, buffer.data(), static_cast<std::size_t>(n));
  WriteContainerHeader(buffer.data(), random1, random2, static_cast<std::int32_t>(n));
  ProgressTracker progress(total, handler);
  CbcChain chain;
  CbcEncrypt(block, buffer.data(), buffer.size() / 8, chain, progress, 0);
  progress.Finish();
}

// Container decryption of the whole buffer, in place. A partial last block or a
// buffer too short for the header raises the subscript-out-of-range error after
// the whole blocks are decrypted; a size descriptor out of range raises
// size_message with the buffer left decrypted and unshrunk.
template <BlockFunction B>
void ContainerDecrypt(const B& block, Bytes& buffer, const ProgressHandler& handler,
                      const std::string& size_message) {
  const auto total = static_cast<std::int64_t>(buffer.size());
  ProgressTracker progress(total, handler);
  CbcChain chain;
  CbcDecrypt(block, buffer.data(), buffer.size() / 8, chain, progress, 0);
  if (total % 8 != 0 || total < kContainerHeader) {
    throw SubscriptOutOfRangeError(ErrorKind::kWrongKeyOrDamaged);
  }
  const std::int32_t size = CheckSizeDescriptor(buffer.data(), total, size_message);
  std::memmove(buffer.data(), buffer.data() + kContainerHeader, static_cast<std::size_t>(size));
  buffer.resize(static_cast<std::size_t>(size));
  progress.Finish();
}

}  // namespace encdec
