/*
 * Tests the block container that ContainerCipher builds around a block function. EncryptByte puts
 * two random words and a 32-bit length before the data, pads to 8-byte blocks and chains them CBC
 * from a zero start. DecryptByte reverses this, reports progress and checks the length. ToyCipher
 * is a four-round keyed Feistel network that plugs in as the block function. Its batched form
 * records how decryption groups blocks. RawCbc strips the framing to show the plain container, and
 * ContainerWithDescriptor builds containers with chosen lengths to probe the checks. Also tested
 * are truncated, out-of-range and overflowing lengths, and SystemRandomWord's range.
 */
#include "contract/block_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "contract/container_cipher.h"
#include "contract/random_word.h"
#include "contract/words.h"
#include "error/error.h"
#include "testing/errors.h"
#include "text/password.h"

namespace encdec {
namespace {

// A small keyed Feistel network standing in for a real block function. With
// Batched it also takes blocks in batches, recording the batch sizes.
template <bool Batched>
class ToyCipher final : public ContainerCipher<ToyCipher<Batched>> {
 public:
  static constexpr std::size_t kPasswordLimit = 0;

  // The word the container uses in its messages, as in "Incorrect size descriptor in Toy
  // decryption".
  std::string_view CipherWord() const override { return "Toy"; }
  // The object is its own block function; its streams copy it.
  const ToyCipher& KeyedBlock() const noexcept { return *this; }

  // Each round XORs left with a keyed mix of right, then swaps the halves.
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    for (std::uint32_t round = 0; round < 4; ++round) {
      left ^= Mix(right, round);
      std::swap(left, right);
    }
  }
  // Runs the rounds in reverse order, undoing each swap before the XOR. XOR with the same mix
  // value cancels, so this inverts EncryptBlock for any Mix.
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    for (std::uint32_t round = 4; round-- > 0;) {
      std::swap(left, right);
      left ^= Mix(right, round);
    }
  }
  // Exists only in the batched form, where the container detects it and hands blocks over in
  // groups. words holds left/right pairs, and each count is recorded.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept requires Batched {
    batches.push_back(count);
    for (std::size_t i = 0; i < count; ++i) DecryptBlock(words[2 * i], words[2 * i + 1]);
  }

  // Mutable so that the const DecryptBlocks can record into it.
  mutable std::vector<std::size_t> batches;

 protected:
  // A base-31 hash of the password bytes. For example, bytes {1, 2} give 1*31 + 2 = 33. An empty
  // password leaves the key at 0.
  void MakeKey(PasswordView password) override {
    key_ = 0;
    for (std::uint8_t c : password) key_ = key_ * 31 + c;
  }

 private:
  std::uint32_t Mix(std::uint32_t x, std::uint32_t round) const noexcept {
    x = (x ^ (key_ + round)) * 0x9E3779B1u;
    return x ^ (x >> 15);
  }

  std::uint32_t key_ = 0;
};

using Toy = ToyCipher<false>;
using BatchedToy = ToyCipher<true>;
// Confirms that the concept detects DecryptBlocks only in the batched form, so the two types
// exercise both decryption paths.
static_assert(!MultiBlockDecrypt<Toy> && MultiBlockDecrypt<BatchedToy>);

constexpr std::uint32_t kRandom1 = 0x12345678;
// Equal to the upper bound the SystemRandom test asserts for SystemRandomWord.
constexpr std::uint32_t kRandom2 = 0x7FFFFFFE;

// A source that gives the two words above, in turn.
RandomWordSource FixedWords() {
  // Starts with kRandom1 and alternates, so an encryption's two header words are kRandom1 then
  // kRandom2.
  return [next = 0]() mutable { return next++ % 2 == 0 ? kRandom1 : kRandom2; };
}

Bytes Sequence(std::size_t n) {
  // The bytes 1, 2, 3 and so on. For example, Sequence(3) is {1, 2, 3}. Past 255 the uint8_t
  // values wrap.
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

// Plain CBC over whole blocks from a zero chain, without the container's framing.
template <class B>
void RawCbc(const B& block, Bytes& buffer, Direction dir) {
  // A fresh CbcChain starts from zero, and progress goes to an empty handler. Only buffer.size()/8
  // whole blocks are processed.
  ProgressHandler none;
  ProgressTracker progress(static_cast<std::int64_t>(buffer.size()), none);
  CbcChain chain;
  if (dir == Direction::kEncrypt) {
    CbcEncrypt(block, buffer.data(), buffer.size() / 8, chain, progress, 0);
  } else {
    CbcDecrypt(block, buffer.data(), buffer.size() / 8, chain, progress, 0);
  }
}

// A stored 16-byte container whose plain form carries the given size descriptor.
Bytes ContainerWithDescriptor(const Toy& toy, std::int32_t descriptor) {
  // The header fills the first 12 of 16 zero bytes; the 4 payload bytes stay zero. Encrypting with
  // the same toy gives a container whose only oddity is the descriptor.
  Bytes buffer(16);
  WriteContainerHeader(buffer.data(), kRandom1, kRandom2, descriptor);
  RawCbc(toy, buffer, Direction::kEncrypt);
  return buffer;
}

struct Outcome {
  std::int32_t error = 0;  // 0 when the call succeeded
  std::string message;
  std::vector<std::int32_t> progress;
};

template <class C>
Outcome Decrypt(C& cipher, Bytes& buffer) {
  // Progress reports are collected, and any raised error is turned into a number. The message is
  // kept only when there is an error.
  Outcome out;
  cipher.SetProgressHandler([&](std::int32_t p) { out.progress.push_back(p); });
  const testing::RaisedError raised = testing::ErrorOf([&] { cipher.DecryptByte(buffer); });
  out.error = raised.number;
  if (raised.number != 0) out.message = raised.message;
  return out;
}

TEST(BlockContainer, FramesTheInputBehindTwoRandomWordsAndItsLength) {
  struct Case {
    std::size_t n, length;
  };
  // The stored length is 12 header bytes plus n, rounded up to 8. For example, n=5 gives 17, which
  // becomes 24, and n=0 gives 12, which becomes 16.
  for (const Case& c : {Case{0, 16}, Case{4, 16}, Case{5, 24}, Case{8, 24}, Case{12, 24},
                        Case{13, 32}, Case{16, 32}}) {
    Toy toy;
    toy.SetRandomSource(FixedWords());
    Bytes buffer = Sequence(c.n);
    toy.EncryptByte(buffer);
    ASSERT_EQ(buffer.size(), c.length) << c.n;

    RawCbc(toy, buffer, Direction::kDecrypt);
    Bytes expected(c.length);
    // The plain container is laid out as the two words little-endian, then the length, then the
    // data from offset 12. Zero padding fills the rest.
    StoreLE32(expected.data(), kRandom1);
    StoreLE32(expected.data() + 4, kRandom2);
    StoreLE32(expected.data() + 8, static_cast<std::uint32_t>(c.n));
    const Bytes data = Sequence(c.n);
    std::copy(data.begin(), data.end(), expected.begin() + 12);
    EXPECT_EQ(buffer, expected) << c.n;
  }
}

TEST(BlockContainer, ChainsEveryBlockFromAZeroStart) {
  Toy toy;
  toy.SetRandomSource(FixedWords());
  Bytes stored = Sequence(30);
  toy.EncryptByte(stored);

  Bytes plain(stored.size());
  WriteContainerHeader(plain.data(), kRandom1, kRandom2, 30);
  const Bytes data = Sequence(30);
  std::copy(data.begin(), data.end(), plain.begin() + 12);
  std::uint32_t chain_left = 0, chain_right = 0;
  for (std::size_t o = 0; o < plain.size(); o += 8) {
    // Blocks are loaded big-endian into left and right. Each is XORed with the previous stored
    // block, starting from zero, to recompute CBC by hand.
    std::uint32_t left = LoadBE32(&plain[o]) ^ chain_left;
    std::uint32_t right = LoadBE32(&plain[o + 4]) ^ chain_right;
    toy.EncryptBlock(left, right);
    EXPECT_EQ(LoadBE32(&stored[o]), left) << o;
    EXPECT_EQ(LoadBE32(&stored[o + 4]), right) << o;
    chain_left = left;
    chain_right = right;
  }
}

template <class C>
class BlockContainerRoundTrip : public ::testing::Test {};
using BlockFunctions = ::testing::Types<Toy, BatchedToy>;
TYPED_TEST_SUITE(BlockContainerRoundTrip, BlockFunctions);

TYPED_TEST(BlockContainerRoundTrip, EveryLengthComesBackExactly) {
  TypeParam cipher;
  for (std::size_t n : {0, 1, 4, 5, 7, 8, 12, 13, 19, 20, 500, 509, 516, 1021, 5000}) {
    const Bytes input = Sequence(n);
    Bytes buffer = input;
    cipher.EncryptByte(buffer, PasswordBytes(u"password"));
    cipher.DecryptByte(buffer, PasswordBytes(u"password"));
    EXPECT_EQ(buffer, input) << n;
  }
}

TEST(BlockContainer, DecryptionHandsAtMost64BlocksAtOnce) {
  BatchedToy toy;
  // 1000 + 12 = 1012 bytes round up to 1016, which is 127 blocks. Groups of at most 64 give 64,
  // then 63.
  Bytes buffer = Sequence(1000);  // a container of 1016 bytes: 127 blocks
  toy.EncryptByte(buffer);
  toy.DecryptByte(buffer);
  EXPECT_EQ(toy.batches, (std::vector<std::size_t>{64, 63}));
}

TEST(BlockContainer, ChunkedChainingMatchesTheWholeBuffer) {
  const Toy toy;
  const Bytes plain = Sequence(8 * 200);
  Bytes whole = plain;
  RawCbc(toy, whole, Direction::kEncrypt);

  // Chunk sizes of 1, at the edge of 64, and not dividing 200 all must chain exactly like one pass
  // over the whole buffer. The progress reports must match too.
  for (std::size_t chunk : {1, 3, 64, 65, 199}) {
    std::vector<std::int32_t> seen;
    const ProgressHandler handler = [&](std::int32_t p) { seen.push_back(p); };
    const auto total = static_cast<std::int64_t>(plain.size());

    Bytes buffer = plain;
    ProgressTracker encrypting(total, handler);
    CbcChain chain;
    for (std::size_t block = 0; block < 200; block += chunk) {
      const std::size_t count = std::min(chunk, 200 - block);
      CbcEncrypt(toy, buffer.data() + 8 * block, count, chain, encrypting,
                 static_cast<std::int64_t>(8 * block));
    }
    EXPECT_EQ(buffer, whole) << chunk;
    const std::vector<std::int32_t> encrypt_reports = seen;

    seen.clear();
    ProgressTracker decrypting(total, handler);
    chain = {};
    for (std::size_t block = 0; block < 200; block += chunk) {
      const std::size_t count = std::min(chunk, 200 - block);
      CbcDecrypt(toy, buffer.data() + 8 * block, count, chain, decrypting,
                 static_cast<std::int64_t>(8 * block));
    }
    EXPECT_EQ(buffer, plain) << chunk;
    EXPECT_EQ(seen, encrypt_reports) << chunk;
    EXPECT_EQ(seen.size(), 100u) << chunk;  // 0 .. 99; the caller adds the final 100
  }
}

TEST(BlockContainer, ReportsProgressByBlockAndEndsWithOneHundred) {
  struct Case {
    std::size_t n, container;
    std::vector<std::int32_t> expected;
  };
  std::vector<std::int32_t> every_percent(100);
  std::iota(every_percent.begin(), every_percent.end(), 0);
  every_percent.push_back(100);
  // Progress is the floor of bytes done over the container's length before each block, and a
  // repeated percent is not reported again. For example, 24 bytes give 0, 33, 66, then 100.
  // Containers over 100 blocks report every percent once.
  const Case cases[] = {
      {0, 16, {0, 50, 100}},           {12, 24, {0, 33, 66, 100}},
      {20, 32, {0, 25, 50, 75, 100}},  {36, 48, {0, 16, 33, 50, 66, 83, 100}},
      {844, 856, every_percent},       {4000, 4016, every_percent},
      {100000, 100016, every_percent},
  };
  for (const Case& c : cases) {
    BatchedToy toy;
    std::vector<std::int32_t> seen;
    toy.SetProgressHandler([&](std::int32_t p) { seen.push_back(p); });
    Bytes buffer(c.n);
    toy.EncryptByte(buffer);
    ASSERT_EQ(buffer.size(), c.container);
    EXPECT_EQ(seen, c.expected) << "encrypting " << c.container;

    seen.clear();
    toy.DecryptByte(buffer);
    EXPECT_EQ(buffer.size(), c.n);
    EXPECT_EQ(seen, c.expected) << "decrypting " << c.container;
  }
}

TEST(BlockContainer, EmptyInputDecryptsToAnEmptyBuffer) {
  Toy toy;
  Bytes buffer;
  toy.EncryptByte(buffer);
  ASSERT_EQ(buffer.size(), 16u);
  const Outcome out = Decrypt(toy, buffer);
  EXPECT_EQ(out.error, 0);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(out.progress, (std::vector<std::int32_t>{0, 50, 100}));
}

TEST(BlockContainer, TruncatedInputRaisesSubscriptOutOfRangeAfterTheWholeBlocks) {
  struct Case {
    std::size_t length;
    std::vector<std::int32_t> progress;
  };
  Toy encryptor;
  Bytes stored = Sequence(20);
  encryptor.EncryptByte(stored);  // 32 bytes
  Bytes plain = stored;
  RawCbc(encryptor, plain, Direction::kDecrypt);

  // Only whole blocks are decrypted, each preceded by its progress report. For example, 31 bytes
  // give 0, 8/31 = 25 and 16/31 = 51, then a subscript error instead of 100.
  for (const Case& c : {Case{0, {}}, Case{7, {}}, Case{8, {0}}, Case{12, {0}}, Case{20, {0, 40}},
                        Case{31, {0, 25, 51}}}) {
    Toy toy;
    Bytes buffer(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(c.length));
    const Outcome out = Decrypt(toy, buffer);
    EXPECT_EQ(out.error, error_number::kSubscriptOutOfRange) << c.length;
    EXPECT_EQ(out.progress, c.progress) << c.length;
    // The whole blocks are decrypted in place; the partial one is untouched.
    const std::size_t whole = c.length / 8 * 8;
    ASSERT_EQ(buffer.size(), c.length);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + whole, plain.begin())) << c.length;
    EXPECT_TRUE(std::equal(buffer.begin() + whole, buffer.end(), stored.begin() + whole))
        << c.length;
  }
}

TEST(BlockContainer, DescriptorsOutsideTheContainerAreRefusedWithTheCiphersMessage) {
  // A 16-byte container holds 0 to 4 bytes; -3 .. -1 pass the length check
  // but are refused all the same.
  for (std::int32_t descriptor : {-4, -3, -2, -1, 5, 16, std::numeric_limits<std::int32_t>::max(),
                                  16 - std::numeric_limits<std::int32_t>::max()}) {
    Toy toy;
    Bytes buffer = ContainerWithDescriptor(toy, descriptor);
    Bytes plain = buffer;
    RawCbc(toy, plain, Direction::kDecrypt);
    const Outcome out = Decrypt(toy, buffer);
    EXPECT_EQ(out.error, error_number::kOwn) << descriptor;
    EXPECT_EQ(out.message, "Incorrect size descriptor in Toy decryption") << descriptor;
    EXPECT_EQ(buffer, plain) << descriptor;  // decrypted, not shrunk
    // The descriptor is checked after all blocks are decrypted but before the final 100 and before
    // the buffer shrinks.
    EXPECT_EQ(out.progress, (std::vector<std::int32_t>{0, 50})) << descriptor;
  }
}

TEST(BlockContainer, DescriptorsWithinTheContainerAreAccepted) {
  for (std::int32_t descriptor : {0, 4}) {
    Toy toy;
    Bytes buffer = ContainerWithDescriptor(toy, descriptor);
    EXPECT_EQ(Decrypt(toy, buffer).error, 0) << descriptor;
    EXPECT_EQ(buffer, Bytes(static_cast<std::size_t>(descriptor))) << descriptor;
  }
}

TEST(BlockContainer, DescriptorSoFarBelowThatTheMarginOverflowsRaisesOverflow) {
  // 16 - descriptor passes the signed 32-bit range.
  for (std::int32_t descriptor :
       {15 - std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    Toy toy;
    Bytes buffer = ContainerWithDescriptor(toy, descriptor);
    const Outcome out = Decrypt(toy, buffer);
    EXPECT_EQ(out.error, error_number::kOverflow) << descriptor;
    EXPECT_EQ(buffer.size(), 16u);
    EXPECT_EQ(out.progress, (std::vector<std::int32_t>{0, 50})) << descriptor;
  }
}

TEST(BlockContainer, EncryptionRefusesAContainerPastTheSignedRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // 12 + (max - 19) = 2147483640 is already a multiple of 8. One byte more needs 2147483648, past
  // max.
  EXPECT_EQ(ContainerLength(kMax - 19), 2147483640);
  const testing::RaisedError raised = testing::ErrorOf([&] { ContainerLength(kMax - 18); });
  EXPECT_EQ(raised.number, error_number::kOverflow);
}

TEST(SystemRandom, WordsStayBelowTheTopValueAndVary) {
  std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t word = SystemRandomWord();
    // Every word stays at most 2147483646.
    ASSERT_LE(word, 2147483646u);
    lowest = std::min(lowest, word);
    highest = std::max(highest, word);
  }
  // 20000 uniform draws land in the outer thousandths of the range.
  EXPECT_LT(lowest, 2147483646u / 1000);
  EXPECT_GT(highest, 2147483646u / 1000 * 999);
}

TEST(SystemRandom, TwoEncryptionsOfTheSameInputDifferInEveryBlock) {
  Toy toy;
  // Different random header words start each chain differently, so every stored block differs, yet
  // both decrypt to the same input.
  Bytes first = Sequence(40), second = Sequence(40);
  toy.EncryptByte(first);
  toy.EncryptByte(second);
  for (std::size_t o = 0; o < first.size(); o += 8) {
    EXPECT_FALSE(std::equal(first.begin() + o, first.begin() + o + 8, second.begin() + o)) << o;
  }
  toy.DecryptByte(first);
  toy.DecryptByte(second);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace encdec
