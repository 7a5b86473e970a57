/*
 * Tests the 32-bit word helpers: add and subtract wrapping modulo 2^32, big-endian loads and
 * stores at an index into a Bytes buffer, little-endian loads and stores through raw pointers, and
 * the errors raised for bad indexes. ErrorNumber turns any call into the number of the Error it
 * raises, so each bounds or overflow case becomes a single comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "cipher/bytes.h"
#include "cipher/error.h"
#include "cipher/words.h"
#include "testing/errors.h"

namespace encdec {
namespace {

// The number of the Error the call raises, or 0 when it returns normally.
std::int32_t ErrorNumber(const std::function<void()>& call) {
  return testing::ErrorOf(call).number;
}

TEST(WordRoutines, AddAndSubtractWrapModulo2To32) {
  struct Case {
    std::uint32_t a, b, sum;
  };
  // 0xFFFFFFFF + 1 wraps to 0, and 0x7FFFFFFF + 1 moves into the top bit without error. Each sum
  // is also checked by subtracting b back out.
  for (const Case& c : {Case{0xFFFFFFFF, 1, 0}, Case{0x7FFFFFFF, 1, 0x80000000},
                        Case{0x9E3779B9, 0x9E3779B9, 0x3C6EF372}}) {
    EXPECT_EQ(AddWrapped(c.a, c.b), c.sum) << std::hex << c.a << " + " << c.b;
    EXPECT_EQ(SubWrapped(c.sum, c.b), c.a) << std::hex << c.sum << " - " << c.b;
  }
  // Going below zero wraps: 0 - 1 is 0xFFFFFFFF.
  EXPECT_EQ(SubWrapped(0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(SubWrapped(0x80000000, 1), 0x7FFFFFFFu);
}

TEST(WordRoutines, WordsAreBigEndianAndTheHeaderIsLittleEndian) {
  Bytes buffer = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB};
  // Index 1 skips 0xAA. Big-endian reads 01 02 03 04 as 0x01020304, and little-endian reads the
  // same bytes reversed.
  EXPECT_EQ(LoadWordBE(buffer, 1), 0x01020304u);
  EXPECT_EQ(LoadBE32(buffer.data() + 1), 0x01020304u);
  EXPECT_EQ(LoadLE32(buffer.data() + 1), 0x04030201u);

  Bytes stored(6);
  // Only bytes 1 to 4 are written, and bytes 0 and 5 stay zero.
  StoreWordBE(0x01020304, stored, 1);
  EXPECT_EQ(stored, (Bytes{0, 0x01, 0x02, 0x03, 0x04, 0}));
  StoreLE32(stored.data() + 1, 0x01020304);
  EXPECT_EQ(stored, (Bytes{0, 0x04, 0x03, 0x02, 0x01, 0}));
}

TEST(WordRoutines, LoadThenStoreAtTheSameIndexLeavesTheBufferUnchanged) {
  Bytes buffer = {0x80, 0xFF, 0x00, 0x7F, 0x12, 0x34, 0x56};
  const Bytes before = buffer;
  // Covers every index where four bytes fit, 0 to 3 for seven bytes. The 0x80 and 0xFF bytes check
  // that top bits survive the round trip.
  for (std::int64_t i = 0; i + 4 <= static_cast<std::int64_t>(buffer.size()); ++i) {
    StoreWordBE(LoadWordBE(buffer, i), buffer, i);
    EXPECT_EQ(buffer, before) << i;
  }
}

TEST(WordRoutines, IndexesOutsideTheBufferRaiseSubscriptOutOfRange) {
  const Bytes buffer(10);
  const auto n = static_cast<std::int64_t>(buffer.size());
  // For ten bytes, index 6 is the last one whose four bytes fit. 7 needs byte 10, and 10 and -1
  // start outside.
  EXPECT_EQ(ErrorNumber([&] { LoadWordBE(buffer, n - 4); }), 0);
  for (std::int64_t index : {n - 3, n, std::int64_t{-1}}) {
    EXPECT_EQ(ErrorNumber([&] { LoadWordBE(buffer, index); }), error_number::kSubscriptOutOfRange)
        << index;
  }
  EXPECT_EQ(ErrorNumber([] { LoadWordBE(Bytes{}, 0); }), error_number::kSubscriptOutOfRange);
}

TEST(WordRoutines, StoreWritesTheBytesBeforeTheFailingIndex) {
  Bytes buffer(6);
  // Index 3 in six bytes writes bytes 3, 4 and 5 before byte 6 fails, so 11 22 33 stay in the
  // buffer.
  EXPECT_EQ(ErrorNumber([&] { StoreWordBE(0x11223344, buffer, 3); }),
            error_number::kSubscriptOutOfRange);
  EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0x11, 0x22, 0x33}));
}

TEST(WordRoutines, AnIndexWhoseLastBytePassesTheSignedRangeOverflows) {
  Bytes buffer(8);
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // For kMax - 2, the last byte index is kMax + 1, which passes the 32-bit signed range, so
  // kOverflow is raised instead of a bounds error. The same holds for both load and store.
  for (std::int64_t index : {kMax - 2, kMax}) {
    EXPECT_EQ(ErrorNumber([&] { LoadWordBE(buffer, index); }), error_number::kOverflow) << index;
    EXPECT_EQ(ErrorNumber([&] { StoreWordBE(1, buffer, index); }), error_number::kOverflow)
        << index;
  }
  // Its last byte still fits, so only the bounds check fails.
  EXPECT_EQ(ErrorNumber([&] { LoadWordBE(buffer, kMax - 3); }), error_number::kSubscriptOutOfRange);
}

}  // namespace
}  // namespace encdec
