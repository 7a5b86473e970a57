/*
 * Tests FitsContainer, which decides from a stored container's first and last 16 bytes and its
 * total size whether it could have been written by this algorithm under this key. One test
 * encrypts random data of several sizes with every algorithm that has a container and checks that
 * only the writer, keyed alike, accepts it. Another builds TEA containers by hand to try each rule
 * alone: top bits of the random words, the size field, zero fill and the size range. The last
 * varies only the claimed total size of a valid container.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ciphers/registry.h"
#include "ciphers/tea/tea.h"
#include "contract/block_container.h"
#include "contract/words.h"
#include "text/password.h"

namespace encdec {
namespace {

bool Fits(const Cipher& cipher, const Bytes& stored) {
  // Fewer than 16 bytes cannot supply a head and a tail, so such data never fits.
  if (stored.size() < 16) return false;
  return cipher.FitsContainer(std::span(stored).first<16>(), std::span(stored).last<16>(),
                              stored.size());
}

TEST(ContainerFits, EveryContainerFitsOnlyItsAlgorithmAndKey) {
  // A fixed seed makes the random data the same on every run.
  std::mt19937 gen(5);
  for (const Algorithm& writer : Algorithms()) {
    const auto cipher = writer.create();
    if (!cipher->HasContainer()) continue;
    // Sizes straddle the points where the container grows: with 12 header bytes in 8-byte blocks,
    // 4 data bytes give 16 bytes and 5 give 24; 12 give 24 and 13 give 32.
    for (const std::size_t n : {0, 1, 3, 4, 5, 11, 12, 13, 20, 1000, 4100}) {
      SCOPED_TRACE(std::string(writer.item) + " " + std::to_string(n));
      Bytes stored(n);
      for (auto& b : stored) b = static_cast<std::uint8_t>(gen());
      // Encrypts in place, leaving the container in stored.
      cipher->EncryptByte(stored, PasswordBytes(u"key one"));
      for (const Algorithm& reader : Algorithms()) {
        const auto other = reader.create();
        other->Key(PasswordBytes(u"key one"));
        EXPECT_EQ(Fits(*other, stored), reader.item == writer.item) << reader.item;
        other->Key(PasswordBytes(u"key two"));
        // A different key must be rejected even by the writer's own algorithm.
        EXPECT_FALSE(Fits(*other, stored)) << reader.item;
      }
    }
  }
}

// Containers no writer makes, encrypted with TEA in CBC mode by hand.
Bytes CbcEncrypted(const Tea& tea, Bytes plain) {
  // The chaining words start at zero, and each encrypted block becomes the chaining value for the
  // next.
  std::uint32_t left = 0, right = 0;
  // Expects a multiple of 8 bytes; every case uses 16 or 24.
  for (std::size_t o = 0; o < plain.size(); o += 8) {
    left ^= LoadBE32(&plain[o]);
    right ^= LoadBE32(&plain[o + 4]);
    tea.EncryptBlock(left, right);
    StoreBE32(&plain[o], left);
    StoreBE32(&plain[o + 4], right);
  }
  return plain;
}

struct CraftedCase {
  const char* name;
  std::uint32_t random1, random2;
  std::int32_t size;
  // With total 24, total - size must lie between 12 and 19: size 4 gives 20 and size 13 gives 11,
  // and both fail.
  std::size_t total;
  std::uint8_t last_byte;  // of the plain container
  bool fits;
};

TEST(ContainerFits, ChecksTopBitsSizeAndFill) {
  // Plain containers: the random words, a size descriptor, 'd' data bytes and
  // zero fill, with the last byte replaced.
  const CraftedCase cases[] = {
      {"5 data bytes, 7 fill", 0x7FFFFFFE, 0, 5, 24, 0, true},
      {"word 1 with its top bit", 0x80000000, 0, 5, 24, 0, false},
      {"word 2 with its top bit", 1, 0xFFFFFFFF, 5, 24, 0, false},
      {"a fill byte not zero", 1, 2, 5, 24, 1, false},
      {"no fill, last data byte not zero", 1, 2, 12, 24, 'd', true},
      {"size one less: a data byte as fill", 1, 2, 11, 24, 'd', false},
      {"size one less, that byte zero", 1, 2, 11, 24, 0, true},
      {"total - size = 20", 1, 2, 4, 24, 0, false},
      {"total - size = 11", 1, 2, 13, 24, 0, false},
      {"negative size in 16 bytes", 1, 2, -1, 16, 0, false},
      {"empty data in 16 bytes", 1, 2, 0, 16, 0, true},
  };
  Tea tea;
  tea.Key(PasswordBytes(u"crafted"));
  for (const CraftedCase& c : cases) {
    Bytes plain(c.total, 'd');
    StoreLE32(&plain[0], c.random1);
    StoreLE32(&plain[4], c.random2);
    // A negative size is stored in two's complement, so -1 becomes 0xFFFFFFFF.
    StoreLE32(&plain[8], static_cast<std::uint32_t>(c.size));
    // A negative size is clamped to 0; a data end past the total, as with size 13 in 24 bytes,
    // leaves no fill at all.
    const std::size_t data_end = 12 + static_cast<std::size_t>(std::max(c.size, 0));
    for (std::size_t i = data_end; i < plain.size(); ++i) plain[i] = 0;
    // Written after the fill, so a case can put a data byte or a nonzero byte in the last place.
    plain.back() = c.last_byte;
    EXPECT_EQ(Fits(tea, CbcEncrypted(tea, plain)), c.fits) << c.name;
  }
}

TEST(ContainerFits, NeedsWholeBlocksAndRoomForTheHeader) {
  Tea tea;
  tea.Key(PasswordBytes(u"crafted"));
  Bytes stored(32);
  tea.EncryptByte(stored);  // 20 data bytes: a 32-byte container
  ASSERT_TRUE(Fits(tea, stored));
  const std::span<const std::uint8_t, 16> head(stored.data(), 16), tail(stored.data() + 16, 16);
  // 0 and 8 leave no room for a header of 16 bytes; 31, 33 and 36 are not whole 8-byte blocks.
  for (const std::uint64_t total : {0, 8, 31, 33, 36}) {
    EXPECT_FALSE(tea.FitsContainer(head, tail, total)) << total;
  }
}

}  // namespace
}  // namespace encdec
