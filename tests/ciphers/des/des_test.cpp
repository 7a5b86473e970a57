/*
 * Checks the Des block cipher against published known answers and OpenSSL's DES routines; the
 * deprecated low-level DES API is used as the reference, and this define silences its deprecation
 * warnings. Further cases pin how a password becomes a key: its first eight code-page bytes, zero
 * padded, with parity bits ignored and the old key kept when a password is refused. They also pin
 * the stored form from EncryptByte: a CBC encryption with a zero IV of the container
 * PlainContainer builds from two fixed random words. Helpers convert between byte blocks and the
 * big-endian word pairs Des's block methods take.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ciphers/des/des.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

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

using testing::FixedRandom;
using testing::PlainContainer;
using testing::SampleBytes;

using KeyBytes = std::array<std::uint8_t, 8>;
using Block = std::array<std::uint8_t, 8>;

// Copies at most eight characters and leaves the rest zero, e.g. "abc" gives 'a', 'b', 'c'
// followed by five zero bytes.
KeyBytes KeyFromText(std::string_view text) {
  KeyBytes key{};
  for (std::size_t i = 0; i < text.size() && i < 8; ++i)
    key[i] = static_cast<std::uint8_t>(text[i]);
  return key;
}

// Most significant byte first: 0x0123456789ABCDEF gives 01 23 45 67 89 AB CD EF.
Block BigEndianBytes(std::uint64_t value) {
  Block block;
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  return block;
}

// The password whose eight characters are exactly these key bytes.
std::u16string PasswordOf(const KeyBytes& key) {
  return testing::PasswordOf(Bytes(key.begin(), key.end()));
}

Block Encrypt(const Des& des, Block block) {
  // The first four bytes form the left word and the last four the right, both big-endian, and they
  // are written back in the same order.
  std::uint32_t left = LoadBE32(block.data()), right = LoadBE32(block.data() + 4);
  des.EncryptBlock(left, right);
  StoreBE32(block.data(), left);
  StoreBE32(block.data() + 4, right);
  return block;
}

Block Decrypt(const Des& des, Block block) {
  std::uint32_t left = LoadBE32(block.data()), right = LoadBE32(block.data() + 4);
  des.DecryptBlock(left, right);
  StoreBE32(block.data(), left);
  StoreBE32(block.data() + 4, right);
  return block;
}

DES_key_schedule OpensslSchedule(const KeyBytes& key) {
  DES_cblock cblock;
  std::copy(key.begin(), key.end(), cblock);
  DES_key_schedule schedule;
  // The unchecked setter skips parity and weak-key checks, so any random key is accepted.
  DES_set_key_unchecked(&cblock, &schedule);
  return schedule;
}

Block OpensslEcb(const KeyBytes& key, const Block& in, int enc) {
  DES_key_schedule schedule = OpensslSchedule(key);
  DES_cblock input, output;
  std::copy(in.begin(), in.end(), input);
  DES_ecb_encrypt(&input, &output, &schedule, enc);
  Block out;
  std::copy(std::begin(output), std::end(output), out.begin());
  return out;
}

Bytes OpensslCbcEncrypt(const KeyBytes& key, const Bytes& plain) {
  DES_key_schedule schedule = OpensslSchedule(key);
  DES_cblock iv{};
  Bytes out(plain.size());
  // The IV starts as all zeros, matching the chain Des must produce; only this local copy of it is
  // updated.
  DES_ncbc_encrypt(plain.data(), out.data(), static_cast<long>(plain.size()), &schedule, &iv,
                   DES_ENCRYPT);
  return out;
}

template <class Engine>
Block RandomBlock(Engine& engine) {
  Block block;
  const std::uint64_t value = engine();
  // Uses one 64-bit draw, least significant byte first.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return block;
}

constexpr KeyBytes kZeroKey{};

// FIPS 81 and NBS SP 500-20 known answers.
TEST(DesBlock, KnownAnswers) {
  for (const testing::Vector& v : testing::ReadVectors("des/known_answers.vec")) {
    SCOPED_TRACE(v["Key"] + " " + v["Plaintext"]);
    const auto block = [](const std::string& hex) {
      const Bytes bytes = testing::Hex(hex);
      Block out{};
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return out;
    };
    Des des;
    // The key goes through a password so the password-to-key path is exercised as well.
    des.Key(PasswordBytes(PasswordOf(block(v["Key"]))));
    EXPECT_EQ(Encrypt(des, block(v["Plaintext"])), block(v["Ciphertext"]));
    EXPECT_EQ(Decrypt(des, block(v["Ciphertext"])), block(v["Plaintext"]));
  }
}

TEST(DesBlock, MatchesOpensslForRandomKeysAndBlocks) {
  std::mt19937_64 engine(46);
  Des des;
  // The same object is rekeyed each round, so a schedule left over from the previous key would
  // show up as a mismatch.
  for (int i = 0; i < 4000; ++i) {
    const KeyBytes key = RandomBlock(engine);
    const Block block = RandomBlock(engine);
    des.Key(PasswordBytes(PasswordOf(key)));
    ASSERT_EQ(Encrypt(des, block), OpensslEcb(key, block, DES_ENCRYPT)) << i;
    ASSERT_EQ(Decrypt(des, block), OpensslEcb(key, block, DES_DECRYPT)) << i;
  }
}

TEST(DesBlock, DecryptBlocksMatchesOpensslForEveryCount) {
  std::mt19937_64 engine(3);
  const KeyBytes key = RandomBlock(engine);
  Des des;
  des.Key(PasswordBytes(PasswordOf(key)));
  for (std::size_t count = 0; count <= 17; ++count) {
    std::vector<Block> blocks(count);
    std::vector<std::uint32_t> words;
    for (Block& b : blocks) {
      b = RandomBlock(engine);
      words.push_back(LoadBE32(b.data()));
      words.push_back(LoadBE32(b.data() + 4));
    }
    // The words alternate left and right per block: words[2i] and words[2i + 1] are block i, for
    // each count from 0 through 17.
    des.DecryptBlocks(words.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      Block out;
      StoreBE32(out.data(), words[2 * i]);
      StoreBE32(out.data() + 4, words[2 * i + 1]);
      EXPECT_EQ(out, OpensslEcb(key, blocks[i], DES_DECRYPT)) << count << " " << i;
    }
  }
}

// Encrypts a fixed block under the key a password gives.
Block EncryptUnder(std::u16string_view password) {
  Des des;
  des.Key(PasswordBytes(password));
  return Encrypt(des, BigEndianBytes(0x0123456789ABCDEF));
}

Block EncryptUnderKey(const KeyBytes& key) {
  return OpensslEcb(key, BigEndianBytes(0x0123456789ABCDEF), DES_ENCRYPT);
}

TEST(DesKey, ShortPasswordsAreZeroPadded) {
  for (const char* text : {"a", "abc", "abcdefg"}) {
    const std::string s = text;
    // ASCII characters widen to char16_t unchanged, so the password's code-page bytes equal the
    // text's bytes.
    EXPECT_EQ(EncryptUnder(std::u16string(s.begin(), s.end())), EncryptUnderKey(KeyFromText(s)))
        << text;
  }
}

TEST(DesKey, OnlyTheFirstEightCharactersCount) {
  const Block expected = EncryptUnderKey(KeyFromText("abcdefgh"));
  for (std::u16string_view password : {std::u16string(u"abcdefgh"), std::u16string(u"abcdefghi"),
                                       std::u16string(u"abcdefgh\u00E9 and more")}) {
    EXPECT_EQ(EncryptUnder(password), expected);
  }
}

TEST(DesKey, ParityBitsAreIgnored) {
  KeyBytes key = KeyFromText("Pa55w0rd");
  const Block expected = EncryptUnder(PasswordOf(key));
  // Masks 1, 38, 75 and so on up to 249 flip the low bit of each key byte where the matching mask
  // bit is set; DES ignores that bit of every key byte.
  for (int mask = 1; mask < 256; mask += 37) {
    KeyBytes flipped = key;
    for (int i = 0; i < 8; ++i) flipped[i] ^= (mask >> i) & 1;
    EXPECT_EQ(EncryptUnder(PasswordOf(flipped)), expected) << mask;
  }
  // Bit 1 of a key byte is part of the key, so flipping it must change the output.
  key[0] ^= 2;  // a key bit, for contrast
  EXPECT_NE(EncryptUnder(PasswordOf(key)), expected);
}

TEST(DesKey, NewObjectAndEmptyPasswordUseTheZeroKey) {
  const Block expected = EncryptUnderKey(kZeroKey);
  EXPECT_EQ(Encrypt(Des{}, BigEndianBytes(0x0123456789ABCDEF)), expected);

  Des des;
  des.Key(PasswordBytes(u"secret"));
  ASSERT_NE(Encrypt(des, BigEndianBytes(0x0123456789ABCDEF)), expected);
  des.Key(PasswordBytes(u""));
  EXPECT_EQ(Encrypt(des, BigEndianBytes(0x0123456789ABCDEF)), expected);
}

TEST(DesKey, ReturningToAnEarlierPasswordRestoresItsKey) {
  Des des;
  des.Key(PasswordBytes(u"first"));
  des.Key(PasswordBytes(u"second"));
  des.Key(PasswordBytes(u"first"));
  EXPECT_EQ(Encrypt(des, BigEndianBytes(0x0123456789ABCDEF)),
            EncryptUnderKey(KeyFromText("first")));
}

TEST(DesKey, UnrepresentablePasswordKeepsTheKeyAndFailsEveryTime) {
  Des des;
  des.Key(PasswordBytes(u"kept"));
  const std::u16string bad = u"ab\u4E2D";
  // Raising twice shows the refusal does not depend on an earlier call having failed.
  EXPECT_THROW(des.Key(PasswordBytes(bad)), Error);
  EXPECT_THROW(des.Key(PasswordBytes(bad)), Error);
  EXPECT_EQ(Encrypt(des, BigEndianBytes(0x0123456789ABCDEF)), EncryptUnderKey(KeyFromText("kept")));
}

constexpr std::uint32_t kRandom1 = 0x12345678, kRandom2 = 0x7EDCBA98;

Des FixedRandomDes() {
  Des des;
  // The two words become the container's random words, so its stored form can be compared byte for
  // byte.
  des.SetRandomSource(FixedRandom(kRandom1, kRandom2));
  return des;
}

TEST(DesContainer, StoredFormIsCbcOfThePlainContainer) {
  const KeyBytes key = KeyFromText("Key 8ch!");
  // With 12 bytes added and rounding up to 8, lengths 4 and 5 land on 16 and 24 stored bytes, as
  // do 12 and 13 on 24 and 32.
  for (std::size_t n : {0, 1, 4, 5, 12, 13, 100, 1000}) {
    const Bytes data = SampleBytes(n);
    const Bytes plain = PlainContainer(kRandom1, kRandom2, data);

    Des des = FixedRandomDes();
    Bytes buffer = data;
    des.EncryptByte(buffer, PasswordBytes(PasswordOf(key)));
    EXPECT_EQ(buffer, OpensslCbcEncrypt(key, plain)) << n;
    des.DecryptByte(buffer);
    EXPECT_EQ(buffer, data) << n;
  }
}

TEST(DesContainer, RoundTripsEveryLength) {
  Des encryptor, decryptor;
  encryptor.Key(PasswordBytes(u"round trip"));
  // Steps by one up to 40, then by 37.
  for (std::size_t n = 0; n <= 1100; n += n < 40 ? 1 : 37) {
    const Bytes data = SampleBytes(n);
    Bytes buffer = data;
    encryptor.EncryptByte(buffer);  // the key set before
    // E.g. n = 5: (5 + 12 + 7) / 8 * 8 = 24.
    ASSERT_EQ(buffer.size(), (n + 12 + 7) / 8 * 8) << n;
    decryptor.DecryptByte(buffer, PasswordBytes(u"round trip"));
    ASSERT_EQ(buffer, data) << n;
  }
}

TEST(DesContainer, WrongPasswordRaisesTheSizeDescriptorError) {
  Des des = FixedRandomDes();
  Bytes buffer = SampleBytes(50);
  des.EncryptByte(buffer, PasswordBytes(u"right"));
  const std::size_t stored_size = buffer.size();
  const testing::RaisedError raised =
      testing::ErrorOf([&] { des.DecryptByte(buffer, PasswordBytes(u"wrong")); });
  EXPECT_EQ(raised.number, error_number::kOwn);
  EXPECT_EQ(raised.message, "Incorrect size descriptor in DES decryption");
  // The buffer keeps its stored size when decryption is refused.
  EXPECT_EQ(buffer.size(), stored_size);
}

TEST(DesContainer, TextsAndFilesRoundTrip) {
  Des des;
  // The text includes é and €, which only survive if the code-page conversion is undone correctly.
  const std::u16string text = u"Texte chiffr\u00E9 \u20AC 0123456789";
  EXPECT_EQ(DecryptString(des, EncryptString(des, text, u"pw"), u"pw"), text);

  const testing::Sandbox box;
  const auto dir = box.Root();
  const Bytes data = SampleBytes(3000);
  std::ofstream(dir / "plain", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  testing::EncryptFile(*FindAlgorithm("DES"), dir / "plain", dir / "stored", u"file password");
  testing::DecryptFile(*FindAlgorithm("DES"), dir / "stored", dir / "back", u"file password");
  std::ifstream back(dir / "back", std::ios::binary);
  const Bytes restored{std::istreambuf_iterator<char>(back), {}};
  EXPECT_EQ(restored, data);
}

}  // namespace
}  // namespace encdec
