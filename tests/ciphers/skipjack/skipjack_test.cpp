/*
 * Checks SkipJack's block function, key schedule and container against published values and
 * Crypto++'s Skipjack. OurBlock reads 8 bytes as two big-endian words for the block function.
 * PeerBlock and PeerCbcEncrypt reverse bytes to suit Crypto++. The key tests show StepKey
 * repeating the password's code-page bytes, only 128 characters counting, and an empty key after a
 * key refused while the old schedule stays. The container tests cover round trips at many lengths,
 * the CBC layout, wrong-password and bad-length errors, and text and file jobs.
 */
#include "ciphers/skipjack/skipjack.h"

#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ciphers/skipjack/skipjack_ftable.h"
#include "contract/words.h"
#include "error/error.h"
#include "jobs/transform.h"
#include "testing/containers.h"
#include "testing/errors.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/vectors.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

using testing::CountingRandom;
using testing::PasswordOf;
using testing::RandomBytes;

Bytes Reversed(Bytes bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// Crypto++'s Skipjack holds keys and blocks with their bytes in reverse order
// (its vector for the published one is key 11 22 .. 99 00, plaintext
// aa bb cc dd 00 11 22 33); these helpers speak the published order.
Bytes PeerBlock(const Bytes& key10, const Bytes& block, bool encrypt) {
  // The published-order key and block are reversed for Crypto++, and its output is reversed back.
  const Bytes key = Reversed(key10), in = Reversed(block);
  Bytes out(8);
  if (encrypt) {
    CryptoPP::SKIPJACK::Encryption(key.data(), key.size()).ProcessBlock(in.data(), out.data());
  } else {
    CryptoPP::SKIPJACK::Decryption(key.data(), key.size()).ProcessBlock(in.data(), out.data());
  }
  return Reversed(out);
}

// Crypto++'s CBC with a zero start value, each block in the published order.
Bytes PeerCbcEncrypt(const Bytes& key10, const Bytes& plain) {
  const Bytes key = Reversed(key10);
  Bytes data = plain;
  // Each 8-byte block is reversed in place before and after CBC, so plain's size must be a
  // multiple of 8.
  for (auto block = data.begin(); block != data.end(); block += 8) std::reverse(block, block + 8);
  // A zero start value matches the container's zero chaining value.
  const std::uint8_t iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Encryption cbc(key.data(), key.size(), iv);
  cbc.ProcessData(data.data(), data.data(), data.size());
  for (auto block = data.begin(); block != data.end(); block += 8) std::reverse(block, block + 8);
  return data;
}

// Our block function on one 8-byte block, through the container's word view.
Bytes OurBlock(const SkipJack& cipher, const Bytes& block, bool encrypt) {
  // Bytes 0 to 3 become left and bytes 4 to 7 right, most significant byte first; the results are
  // stored back the same way.
  std::uint32_t left = LoadBE32(block.data()), right = LoadBE32(block.data() + 4);
  if (encrypt) {
    cipher.EncryptBlock(left, right);
  } else {
    cipher.DecryptBlock(left, right);
  }
  Bytes out(8);
  StoreBE32(out.data(), left);
  StoreBE32(out.data() + 4, right);
  return out;
}

void ExpectError(const std::function<void()>& call, std::int32_t number,
                 const std::string& message) {
  const testing::RaisedError raised = testing::ErrorOf(call);
  EXPECT_EQ(raised.number, number);
  EXPECT_EQ(raised.message, message);
}

const std::string kZeroLengthKey =
    "Invalid key given to SkipJack encryption or decryption (Zero Length)";
const std::string kSizeMessage = "Incorrect size descriptor in Skipjack decryption";

TEST(SkipjackFTable, PublishedFirstAndLastRows) {
  const std::array<std::uint8_t, 16> first = {0xA3, 0xD7, 0x09, 0x83, 0xF8, 0x48, 0xF6, 0xF4,
                                              0xB3, 0x21, 0x15, 0x78, 0x99, 0xB1, 0xAF, 0xF9};
  const std::array<std::uint8_t, 16> last = {0x5E, 0x6C, 0xA9, 0x13, 0x57, 0x25, 0xB5, 0xE3,
                                             0xBD, 0xA8, 0x3A, 0x01, 0x05, 0x59, 0x2A, 0x46};
  // Only the first and last 16 entries are pinned; IsAPermutation checks the rest for repeats.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), kSkipjackFTable.begin()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), kSkipjackFTable.end() - 16));
}

TEST(SkipjackFTable, IsAPermutation) {
  std::array<bool, 256> seen{};
  for (std::uint8_t v : kSkipjackFTable) {
    // A repeated value fails at its second appearance.
    EXPECT_FALSE(seen[v]) << int{v};
    seen[v] = true;
  }
}

// The published test vector, with the ten key bytes (0x00 and 0x99 among them)
// given as a ten-character password.
TEST(SkipjackBlock, PublishedTestVector) {
  const testing::Vector v = testing::ReadVectors("skipjack/published.vec").at(0);
  const Bytes key = testing::Hex(v["Key"]);
  const Bytes plain = testing::Hex(v["Plaintext"]);
  const Bytes cipher = testing::Hex(v["Ciphertext"]);
  SkipJack skipjack;
  skipjack.Key(PasswordBytes(PasswordOf(key)));
  EXPECT_EQ(OurBlock(skipjack, plain, true), cipher);
  EXPECT_EQ(OurBlock(skipjack, cipher, false), plain);
  // Checks PeerBlock's byte order against the published vector before the random tests rely on it.
  EXPECT_EQ(PeerBlock(key, plain, true), cipher);
}

// For any ten-character password the block function is the published cipher
// under those ten bytes; the interleaved decryption agrees with it for every
// batch size, including remainders.
TEST(SkipjackBlock, MatchesCryptoppForRandomTenByteKeys) {
  std::mt19937 rng(19980624);
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes key = RandomBytes(rng, 10);
    SkipJack skipjack;
    skipjack.Key(PasswordBytes(PasswordOf(key)));
    // trial % 11 gives batches of 1 to 11 blocks, so DecryptBlocks meets many batch sizes.
    const std::size_t count = 1 + static_cast<std::size_t>(trial % 11);
    std::vector<std::uint32_t> words(2 * count), expected(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes block = RandomBytes(rng, 8);
      const Bytes encrypted = PeerBlock(key, block, true);
      ASSERT_EQ(OurBlock(skipjack, block, true), encrypted) << "trial " << trial;
      ASSERT_EQ(OurBlock(skipjack, encrypted, false), block) << "trial " << trial;
      // The encrypted blocks, read as big-endian words, are decrypted in one batch and must give
      // back the originals.
      words[2 * i] = LoadBE32(encrypted.data());
      words[2 * i + 1] = LoadBE32(encrypted.data() + 4);
      expected[2 * i] = LoadBE32(block.data());
      expected[2 * i + 1] = LoadBE32(block.data() + 4);
    }
    skipjack.DecryptBlocks(words.data(), count);
    ASSERT_EQ(words, expected) << "trial " << trial << ", " << count << " blocks";
  }
}

TEST(SkipjackBlock, NewObjectWorksUnderTheAllZeroKey) {
  SkipJack skipjack;
  // A new object's step key is all zero, and it encrypts as Crypto++ does under ten zero bytes.
  EXPECT_TRUE(std::all_of(skipjack.StepKey().begin(), skipjack.StepKey().end(),
                          [](std::uint8_t b) { return b == 0; }));
  const Bytes block = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(OurBlock(skipjack, block, true), PeerBlock(Bytes(10, 0), block, true));
}

// Step k takes StepKey[4k..4k+3]; StepKey repeats the password's bytes.
TEST(SkipjackKey, StepKeyRepeatsThePasswordBytes) {
  const std::u16string passwords[] = {u"X", u"abc", u"hello", u"0123456789",
                                      u"\u00e9t\u00e9 \u20ac"};
  for (std::u16string_view password : passwords) {
    SCOPED_TRACE(Utf16ToUtf8(password));
    SkipJack skipjack;
    skipjack.Key(PasswordBytes(password));
    const Bytes bytes = ToAnsi(password);
    // Byte i is code-page byte i modulo the password length; for "hello", byte 7 is byte 2, 'l'.
    for (std::size_t i = 0; i < SkipJack::kStepKeyLength; ++i) {
      ASSERT_EQ(skipjack.StepKey()[i], bytes[i % bytes.size()]) << i;
    }
  }
}

// Five characters are the published cipher under the ten bytes repeating them
// twice; three characters make a schedule no ten-byte key gives.
TEST(SkipjackKey, FiveAndThreeCharacterPasswords) {
  const Bytes block = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

  SkipJack five;
  five.Key(PasswordBytes(u"hello"));
  // "hello" repeats every 5 bytes, which is also a 10-byte cycle, so it matches the ten-byte key
  // "hellohello".
  EXPECT_EQ(OurBlock(five, block, true), PeerBlock(ToAnsi(u"hellohello"), block, true));

  SkipJack three;
  three.Key(PasswordBytes(u"abc"));
  // Byte 10 of a ten-byte schedule repeats byte 0; here it is 'b', not 'a'.
  EXPECT_EQ(three.StepKey()[10], 'b');
  EXPECT_NE(OurBlock(three, block, true), PeerBlock(ToAnsi(u"abcabcabca"), block, true));
}

TEST(SkipjackKey, OnlyTheFirst128CharactersCount) {
  const std::u16string base(128, u'k');
  SkipJack a, b;
  // Both passwords share their first 128 characters and differ only after them.
  a.Key(PasswordBytes(base + u"tail one"));
  b.Key(PasswordBytes(base + u"another tail"));
  EXPECT_EQ(a.StepKey(), b.StepKey());

  Bytes data = ToAnsi(u"same schedule");
  const Bytes original = data;
  // One object encrypts and the other decrypts, so the data comes back only if the two schedules
  // act alike in use.
  a.EncryptByte(data);
  b.DecryptByte(data);
  EXPECT_EQ(data, original);
}

TEST(SkipjackKey, EmptyKeyOnANewObjectDoesNothing) {
  SkipJack skipjack;
  EXPECT_NO_THROW(skipjack.Key(PasswordBytes(u"")));
  // The step key stays all zero.
  EXPECT_EQ(skipjack.StepKey(), (std::array<std::uint8_t, SkipJack::kStepKeyLength>{}));
}

TEST(SkipjackKey, EmptyKeyAfterAKeyIsRefusedAndTheKeyStays) {
  SkipJack skipjack;
  // CountingRandom supplies the words the container draws; a second one at 1053 gives the same
  // words again.
  skipjack.SetRandomSource(CountingRandom());
  Bytes data = ToAnsi(u"kept under the first key");
  const Bytes original = data;
  skipjack.EncryptByte(data, PasswordBytes(u"first key"));
  const auto step_key = skipjack.StepKey();

  ExpectError([&] { skipjack.Key(PasswordBytes(u"")); }, error_number::kOwn, kZeroLengthKey);
  EXPECT_EQ(skipjack.StepKey(), step_key);

  // With no password, decryption uses the schedule still in place from "first key".
  skipjack.DecryptByte(data);
  EXPECT_EQ(data, original);
}

TEST(SkipjackContainer, RoundTripsEveryLength) {
  std::mt19937 rng(5);
  for (std::size_t n : {0u, 1u, 4u, 5u, 7u, 8u, 12u, 13u, 100u, 1000u, 4099u}) {
    SCOPED_TRACE(n);
    const Bytes original = RandomBytes(rng, n);
    Bytes data = original;
    SkipJack encrypter;
    encrypter.EncryptByte(data, PasswordBytes(u"round trip"));
    // The stored size is the data plus 12 bytes, rounded up to whole 8-byte blocks: 0 bytes give
    // 16, 5 give 24, 13 give 32.
    EXPECT_EQ(data.size(), (n + 12 + 7) / 8 * 8);
    SkipJack decrypter;
    decrypter.DecryptByte(data, PasswordBytes(u"round trip"));
    EXPECT_EQ(data, original);
  }
}

// The container is the header and data in CBC mode from a zero chaining value:
// the same bytes as Crypto++'s CBC over the plain container.
TEST(SkipjackContainer, IsCbcOfThePlainContainer) {
  const Bytes key = ToAnsi(u"0123456789");
  const Bytes data = ToAnsi(u"thirty-one bytes of sample text");
  SkipJack skipjack;
  skipjack.SetRandomSource(CountingRandom());
  Bytes stored = data;
  skipjack.EncryptByte(stored, key);

  // A fresh CountingRandom yields the same two words the encryption drew; together with the data
  // they rebuild the plain container.
  RandomWordSource random = CountingRandom();
  const std::uint32_t random1 = random(), random2 = random();
  // 31 data bytes make a 48-byte container, a whole number of blocks as PeerCbcEncrypt needs.
  const Bytes plain = testing::PlainContainer(random1, random2, data);
  EXPECT_EQ(stored, PeerCbcEncrypt(key, plain));
}

TEST(SkipjackContainer, WrongPasswordReportsTheSizeDescriptor) {
  Bytes data = ToAnsi(u"secret message");
  SkipJack skipjack;
  skipjack.EncryptByte(data, PasswordBytes(u"right password"));
  const std::size_t stored_size = data.size();
  // The wrong key gives a size descriptor that fails its check, and the data keeps its stored
  // length.
  ExpectError([&] { skipjack.DecryptByte(data, PasswordBytes(u"wrong password")); },
              error_number::kOwn, kSizeMessage);
  EXPECT_EQ(data.size(), stored_size);
}

// An odd length is refused before any block changes; an even length that is
// not a whole number of blocks gets the container's own treatment, which
// decrypts the whole blocks before refusing the partial one.
TEST(SkipjackContainer, OddLengthIsRefusedBeforeAnyBlock) {
  SkipJack skipjack;
  skipjack.Key(PasswordBytes(u"odd"));
  int events = 0;
  skipjack.SetProgressHandler([&](std::int32_t) { ++events; });
  std::mt19937 rng(9);
  // Odd lengths: each is refused with the data untouched, and the handler sees no progress event.
  for (std::size_t n : {1u, 7u, 17u, 25u}) {
    SCOPED_TRACE(n);
    Bytes data = RandomBytes(rng, n);
    const Bytes original = data;
    ExpectError([&] { skipjack.DecryptByte(data); }, error_number::kSubscriptOutOfRange,
                "Subscript out of range");
    EXPECT_EQ(data, original);
  }
  EXPECT_EQ(events, 0);

  // 20 bytes are two whole blocks plus four: the first 16 bytes change and the last 4 stay.
  Bytes even = RandomBytes(rng, 20);
  const Bytes original = even;
  ExpectError([&] { skipjack.DecryptByte(even); }, error_number::kSubscriptOutOfRange,
              "Subscript out of range");
  EXPECT_NE(Bytes(even.begin(), even.begin() + 16), Bytes(original.begin(), original.begin() + 16));
  EXPECT_EQ(Bytes(even.begin() + 16, even.end()), Bytes(original.begin() + 16, original.end()));
}

TEST(SkipjackContainer, OddLengthStillTakesThePassword) {
  SkipJack skipjack;
  Bytes odd(9, 0);
  // The password is applied before the length check refuses the buffer, as the comparison with
  // keyed shows.
  EXPECT_THROW(skipjack.DecryptByte(odd, PasswordBytes(u"given")), Error);
  SkipJack keyed;
  keyed.Key(PasswordBytes(u"given"));
  EXPECT_EQ(skipjack.StepKey(), keyed.StepKey());
}

TEST(SkipjackContainer, NoPasswordOnNewObjectsUsesTheZeroKey) {
  const Bytes original = ToAnsi(u"no password at all");
  Bytes data = original;
  // Two separate new objects, both with the all-zero step key, round-trip the data.
  SkipJack().EncryptByte(data);
  SkipJack().DecryptByte(data);
  EXPECT_EQ(data, original);
}

TEST(SkipjackContainer, TextsAndFilesRoundTrip) {
  SkipJack skipjack;
  const std::u16string text = u"Caf\u00e9 \u20ac 100 \u2014 na\u00efve";
  // Encrypting and then decrypting with the same password gives back text with non-ASCII
  // characters.
  EXPECT_EQ(DecryptString(skipjack, EncryptString(skipjack, text, u"pw"), u"pw"), text);

  // The files live in a sandbox directory; 3001 bytes is not a whole number of blocks.
  const testing::Sandbox box;
  const auto dir = box.Root();
  const auto source = dir / "source.bin", stored = dir / "stored.bin", back = dir / "back.bin";
  std::mt19937 rng(77);
  const Bytes content = RandomBytes(rng, 3001);
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), content.size());
  testing::EncryptFile(*FindAlgorithm("SkipJack"), source, stored, u"file key");
  testing::DecryptFile(*FindAlgorithm("SkipJack"), stored, back, u"file key");
  std::ifstream in(back, std::ios::binary);
  const Bytes result{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(result, content);
}

}  // namespace
}  // namespace encdec
