/*
 * Checks how Gost::Key turns password bytes into the eight 32-bit key words that KeyWords reads
 * back. The bytes repeat in a cycle until they fill 32 bytes, four to a word with the first byte
 * lowest, and only the first 32 count. An empty text leaves a new object's zero key alone. On a
 * keyed object an empty text raises a division-by-zero error and keeps the earlier key, and so
 * does a password that PasswordBytes refuses.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "ciphers/gost/gost.h"
#include "error/error.h"
#include "text/password.h"

namespace {

using encdec::Gost;
using KeyWords = std::array<std::uint32_t, 8>;

TEST(GostKey, NewObjectHasTheZeroKey) {
  EXPECT_EQ(Gost().KeyWords(), KeyWords{});
}

TEST(GostKey, OneCharacterFillsEveryByte) {
  Gost gost;
  gost.Key(encdec::PasswordBytes(u"A"));
  KeyWords expected;
  // 'A' is byte 0x41, so all 32 key bytes are 0x41 and every word reads 0x41414141.
  expected.fill(0x41414141);
  EXPECT_EQ(gost.KeyWords(), expected);
}

// "abc" cycles a b c a | b c a b | c a b c | ..., the first byte lowest.
TEST(GostKey, ThreeCharactersCycleLittleEndian) {
  Gost gost;
  gost.Key(encdec::PasswordBytes(u"abc"));
  const std::uint32_t abca = 0x61636261, bcab = 0x62616362, cabc = 0x63626163;
  EXPECT_EQ(gost.KeyWords(), (KeyWords{abca, bcab, cabc, abca, bcab, cabc, abca, bcab}));
}

TEST(GostKey, OnlyTheFirst32CharactersCount) {
  const std::u16string first32 = u"0123456789abcdefghijklmnopqrstuv";
  Gost exact, longer, other_tail;
  exact.Key(encdec::PasswordBytes(first32));
  longer.Key(encdec::PasswordBytes(first32 + u"w"));
  other_tail.Key(encdec::PasswordBytes(first32 + u"XYZ and more"));
  // Word 0 takes '0' to '3' (0x30 to 0x33) with '0' in the low byte; word 7 takes the 29th to 32nd
  // characters, 's' to 'v'.
  EXPECT_EQ(exact.KeyWords()[0], 0x33323130u);
  EXPECT_EQ(exact.KeyWords()[7], 0x76757473u);
  EXPECT_EQ(longer.KeyWords(), exact.KeyWords());
  EXPECT_EQ(other_tail.KeyWords(), exact.KeyWords());
}

TEST(GostKey, EmptyTextOnANewObjectDoesNothing) {
  Gost gost;
  EXPECT_NO_THROW(gost.Key(encdec::PasswordBytes(u"")));
  EXPECT_EQ(gost.KeyWords(), KeyWords{});
}

TEST(GostKey, EmptyTextOnAKeyedObjectFailsAndKeepsTheKey) {
  Gost gost;
  gost.Key(encdec::PasswordBytes(u"kept"));
  const KeyWords before = gost.KeyWords();
  try {
    gost.Key(encdec::PasswordBytes(u""));
    // Reaching this line means the empty text was accepted.
    FAIL() << "no error";
  } catch (const encdec::Error& e) {
    EXPECT_EQ(e.Number(), encdec::error_number::kDivisionByZero);
  }
  EXPECT_EQ(gost.KeyWords(), before);
  // The key text is still "kept": an empty text fails again, and data
  // encrypted now opens under "kept".
  EXPECT_THROW(gost.Key(encdec::PasswordBytes(u"")), encdec::Error);
  encdec::Bytes data = {1, 2, 3};
  gost.EncryptByte(data);
  Gost reader;
  // A fresh object keyed with "kept" must undo what the first object encrypted after the refused
  // call.
  reader.DecryptByte(data, encdec::PasswordBytes(u"kept"));
  EXPECT_EQ(data, (encdec::Bytes{1, 2, 3}));
}

TEST(GostKey, RefusedPasswordKeepsTheKey) {
  Gost gost;
  gost.Key(encdec::PasswordBytes(u"kept"));
  const KeyWords before = gost.KeyWords();
  EXPECT_THROW(gost.Key(encdec::PasswordBytes(u"\u4E2D")), encdec::Error);  // not in the code page
  EXPECT_EQ(gost.KeyWords(), before);
}

}  // namespace
