// OpenSSL's low-level BF_* calls are the reference; OpenSSL 3 marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ciphers/blowfish/blowfish.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ciphers/blowfish/pi_words.h"
#include "contract/words.h"
#include "error/error.h"
#include "jobs/transform.h"
#include "testing/errors.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "text/cipher_text.h"
#include "text/password.h"

namespace encdec {
namespace {

using testing::CountingRandom;

// Blowfish as published: S-box b is pi's words 18 + 256b .. 18 + 256b + 255,
// and four key bytes are concatenated into one P-array word.
BlowfishTables PublishedTables(const Bytes& key) {
  // Builds the reference layout with contiguous S-boxes. The key must not be empty, because its
  // size is used as the modulo below.
  BlowfishTables t;
  for (std::size_t i = 0; i < 18; ++i) t.p[i] = kPiFractionWords[i];
  for (std::size_t b = 0; b < 4; ++b) {
    for (std::size_t j = 0; j < 256; ++j) t.s[b][j] = kPiFractionWords[18 + 256 * b + j];
  }
  for (std::size_t i = 0; i < 18; ++i) {
    std::uint8_t k[4];
    // Key bytes are cycled. A 3-byte key gives k0 k1 k2 k0 for word 0 and k1 k2 k0 k1 for word 1.
    for (std::size_t m = 0; m < 4; ++m) k[m] = key[(4 * i + m) % key.size()];
    t.p[i] ^= LoadBE32(k);
  }
  t.Expand();
  return t;
}

TEST(BlowfishTables, InitialWordsAreThoseOfPi) {
  EXPECT_EQ(kPiFractionWords[0], 0x243F6A88u);
  EXPECT_EQ(kPiFractionWords[1], 0x85A308D3u);
  EXPECT_EQ(kPiFractionWords[17], 0x8979FB1Bu);
  EXPECT_EQ(kPiFractionWords[18], 0xD1310BA6u);
  EXPECT_EQ(kPiFractionWords[19], 0x98DFB5ACu);
  // Index 1041 is 18 + 4 × 256 - 1, the last pi word the S-boxes use.
  EXPECT_EQ(kPiFractionWords[1041], 0x3AC372E6u);
}

// The rows show box b entry j taken from pi word 18 + 4j + b. Entry 0 of boxes 0 and 1 are words
// 18 and 19, and box 3 entry 255 is word 18 + 1020 + 3 = 1041. This differs from the contiguous
// layout in PublishedTables.
TEST(BlowfishTables, InitialSBoxesAreInterleaved) {
  struct Row {
    std::uint32_t entry0, entry1, entry2, entry3, entry255;
  };
  const Row rows[4] = {
      {0xD1310BA6u, 0xB8E1AFEDu, 0x24A19947u, 0x636920D8u, 0xB74E6132u},
      {0x98DFB5ACu, 0x6A267E96u, 0xB3916CF7u, 0x71574E69u, 0xCE77E25Bu},
      {0x2FFD72DBu, 0xBA7C9045u, 0x0801F2E2u, 0xA458FEA3u, 0x578FDFE3u},
      {0xD01ADFB7u, 0xF12C7F99u, 0x858EFC16u, 0xF4933D7Eu, 0x3AC372E6u},
  };
  const BlowfishTables& t = BlowFish::InitialTables();
  for (std::size_t b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(t.s[b][0], rows[b].entry0);
    EXPECT_EQ(t.s[b][1], rows[b].entry1);
    EXPECT_EQ(t.s[b][2], rows[b].entry2);
    EXPECT_EQ(t.s[b][3], rows[b].entry3);
    EXPECT_EQ(t.s[b][255], rows[b].entry255);
  }
  EXPECT_EQ(t.p[0], 0x243F6A88u);
  EXPECT_EQ(t.p[17], 0x8979FB1Bu);
}

// The generated words, the round function and the expansion, arranged and
// packed the published way, must agree with OpenSSL's Blowfish.
TEST(BlowfishTables, PublishedArrangementMatchesOpenSsl) {
  // A fixed seed keeps the run repeatable. There are 300 keys of 1 to 72 bytes with 8 random
  // blocks each.
  std::mt19937 rng(20240605);
  std::uniform_int_distribution<int> key_length(1, 72);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes key(static_cast<std::size_t>(key_length(rng)));
    for (auto& byte : key) byte = static_cast<std::uint8_t>(rng());
    const BlowfishTables ours = PublishedTables(key);
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(key.size()), key.data());
    for (int block = 0; block < 8; ++block) {
      std::uint8_t plain[8], expected[8], actual[8];
      for (auto& byte : plain) byte = static_cast<std::uint8_t>(rng());
      BF_ecb_encrypt(plain, expected, &theirs, BF_ENCRYPT);
      // The halves are loaded and stored big-endian so that the bytes line up with OpenSSL's
      // output. ASSERT stops at the first mismatch.
      std::uint32_t left = LoadBE32(plain), right = LoadBE32(plain + 4);
      ours.EncryptBlock(left, right);
      StoreBE32(actual, left);
      StoreBE32(actual + 4, right);
      ASSERT_EQ(Bytes(actual, actual + 8), Bytes(expected, expected + 8)) << "trial " << trial;
      ours.DecryptBlock(left, right);
      EXPECT_EQ(left, LoadBE32(plain));
      EXPECT_EQ(right, LoadBE32(plain + 4));
    }
  }
}

TEST(BlowfishTables, DecryptBlocksMatchesOneByOne) {
  BlowFish cipher;
  cipher.Key(PasswordBytes(u"interleaved"));
  std::mt19937 rng(7);
  // Block counts 1 to 17 check that the batch call gives the same result as decrypting one block
  // at a time for every length tried.
  for (std::size_t count = 1; count <= 17; ++count) {
    std::vector<std::uint32_t> words(2 * count);
    for (auto& w : words) w = static_cast<std::uint32_t>(rng());
    std::vector<std::uint32_t> expected = words;
    for (std::size_t i = 0; i < count; ++i)
      cipher.DecryptBlock(expected[2 * i], expected[2 * i + 1]);
    cipher.DecryptBlocks(words.data(), count);
    EXPECT_EQ(words, expected) << count << " blocks";
  }
}

TEST(BlowFish, UnkeyedObjectEncryptsTheZeroBlock) {
  BlowFish cipher;
  std::uint32_t left = 0, right = 0;
  cipher.EncryptBlock(left, right);
  // The unkeyed encryption of the zero block, reused by the empty-input container test below.
  EXPECT_EQ(left, 0xF155B7CFu);
  EXPECT_EQ(right, 0xC1E56C7Bu);
  cipher.DecryptBlock(left, right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);
}

TEST(BlowFish, KeyBytesArePackedByOrCascade) {
  // Each byte is ORed with all the bytes before it: 01, 01|02=03, 03|04=07, 07|08=0F. A leading
  // 0x80 therefore fills all four bytes, while a lone trailing byte stays as it is.
  EXPECT_EQ(BlowFish::PackKeyWord(0x01, 0x02, 0x04, 0x08), 0x0103070Fu);
  EXPECT_EQ(BlowFish::PackKeyWord(0x80, 0x00, 0x00, 0x00), 0x80808080u);
  EXPECT_EQ(BlowFish::PackKeyWord(0x00, 0x00, 0x00, 0x5A), 0x0000005Au);

  // The same packing, seen through Key: every P word gets 0103070F.
  BlowFish cipher;
  // A 4-byte password cycles evenly over all 18 P words, so every word is XORed with the same
  // packed value.
  cipher.Key(PasswordBytes(u"\x01\x02\x04\x08"));
  BlowfishTables expected = BlowFish::InitialTables();
  for (auto& word : expected.p) word ^= 0x0103070Fu;
  expected.Expand();
  EXPECT_EQ(cipher.Tables(), expected);
}

TEST(BlowFish, KeyStatesThatCoincide) {
  const std::u16string long_a = std::u16string(72, u'a');
  struct Case {
    const char* name;
    std::vector<std::u16string> keys;
    std::u16string alone;
  };
  // Keying again replaces the old state. Seven bytes cycled match fourteen bytes of the same text.
  // 'x' (0x78) and 'y' (0x79) both OR with 'a' (0x61) to 0x79. Bytes after the 72nd are ignored.
  const Case cases[] = {
      {"A then B is B alone", {u"first password", u"second"}, u"second"},
      {"the same text twice", {u"same", u"same"}, u"same"},
      {"back to an earlier text", {u"one", u"two", u"one"}, u"one"},
      {"written twice in a row", {u"abcdefg"}, u"abcdefgabcdefg"},
      {"bits hidden by the cascade ('x' | 'a' == 'y' | 'a')", {u"aaax"}, u"aaay"},
      {"cut after 72 bytes", {long_a + u"tail one"}, long_a + u"other tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlowFish sequence, alone;
    for (const auto& key : c.keys) sequence.Key(PasswordBytes(key));
    alone.Key(PasswordBytes(c.alone));
    EXPECT_EQ(sequence.Tables(), alone.Tables());
  }

  // The 72nd byte still counts where the bytes before it leave its bits free.
  BlowFish a, b;
  // The 72nd byte is the last of P word 17. Cascaded with the 'a's, 'b' gives 0x63 and 'd' gives
  // 0x65, so the tables differ.
  a.Key(PasswordBytes(std::u16string(71, u'a') + u"b"));
  b.Key(PasswordBytes(std::u16string(71, u'a') + u"d"));
  EXPECT_NE(a.Tables(), b.Tables());
}

TEST(BlowFish, EmptyKeyResetsAKeyedObjectAndFails) {
  BlowFish fresh;
  EXPECT_NO_THROW(fresh.Key(PasswordBytes(u"")));  // nothing to reset on a new object
  EXPECT_EQ(fresh.Tables(), BlowFish::InitialTables());

  BlowFish keyed;
  keyed.Key(PasswordBytes(u"secret"));
  ASSERT_NE(keyed.Tables(), BlowFish::InitialTables());
  // An empty key on a keyed object first resets the tables to the initial ones and then raises
  // kSubscriptOutOfRange. The next empty key then passes, as it does on a fresh object.
  const testing::RaisedError raised = testing::ErrorOf([&] { keyed.Key(PasswordBytes(u"")); });
  EXPECT_EQ(raised.number, error_number::kSubscriptOutOfRange);
  EXPECT_EQ(keyed.Tables(), BlowFish::InitialTables());
  EXPECT_NO_THROW(keyed.Key(PasswordBytes(u"")));  // now unkeyed like a new object

  // The old password is no longer the current one, so it keys again.
  keyed.Key(PasswordBytes(u"secret"));
  BlowFish again;
  again.Key(PasswordBytes(u"secret"));
  EXPECT_EQ(keyed.Tables(), again.Tables());
}

TEST(BlowFish, PasswordOutsideTheCodePageKeepsTheKey) {
  BlowFish cipher;
  cipher.Key(PasswordBytes(u"kept"));
  const BlowfishTables before = cipher.Tables();
  // A password outside the code page raises an Error and must leave the earlier key's tables
  // untouched.
  EXPECT_THROW(cipher.Key(PasswordBytes(u"\u4E2D")), Error);
  EXPECT_EQ(cipher.Tables(), before);
}

// An empty input under the unkeyed tables with zero random words: both plain
// blocks are zero, so the stored blocks are E(0) and E(E(0)).
TEST(BlowFishContainer, EmptyInputUnderUnkeyedTables) {
  BlowFish cipher;
  // Every random word is 0, so the hidden header fields come out as zero.
  cipher.SetRandomSource([] { return 0u; });
  Bytes buffer;
  cipher.EncryptByte(buffer);
  // Two 8-byte blocks.
  ASSERT_EQ(buffer.size(), 16u);
  EXPECT_EQ(LoadBE32(buffer.data()), 0xF155B7CFu);
  EXPECT_EQ(LoadBE32(buffer.data() + 4), 0xC1E56C7Bu);
  std::uint32_t left = 0xF155B7CFu, right = 0xC1E56C7Bu;
  cipher.EncryptBlock(left, right);
  EXPECT_EQ(LoadBE32(buffer.data() + 8), left);
  EXPECT_EQ(LoadBE32(buffer.data() + 12), right);
}

TEST(BlowFishContainer, RoundTripsAndRefusesAWrongPassword) {
  std::mt19937 rng(99);
  // The sizes straddle the 8-byte block edges. The stored size is n + 12 rounded up to a multiple
  // of 8. For example, n=0 and n=4 give 16, and n=5 gives 24.
  for (std::size_t n : {0u, 1u, 4u, 5u, 7u, 8u, 12u, 13u, 64u, 255u, 1000u, 4099u}) {
    SCOPED_TRACE(n);
    Bytes data(n);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
    BlowFish encryptor;
    encryptor.SetRandomSource(CountingRandom());
    Bytes buffer = data;
    encryptor.EncryptByte(buffer, PasswordBytes(u"correct horse"));
    EXPECT_EQ(buffer.size(), (n + 12 + 7) / 8 * 8);

    Bytes stored = buffer;
    BlowFish decryptor;
    decryptor.DecryptByte(buffer, PasswordBytes(u"correct horse"));
    EXPECT_EQ(buffer, data);

    const testing::RaisedError raised =
        testing::ErrorOf([&] { decryptor.DecryptByte(stored, PasswordBytes(u"wrong horse")); });
    EXPECT_EQ(raised.number, error_number::kOwn);
    EXPECT_EQ(raised.message, "Incorrect size descriptor in Blowfish decryption");
    EXPECT_EQ(stored.size(), (n + 12 + 7) / 8 * 8);  // left decrypted, unshrunk
  }
}

TEST(BlowFishContainer, StringRoundTripKeepsTheKeyForLaterCalls) {
  using namespace std::string_literals;
  // The std::string literal keeps the embedded NUL, and the accented letters, dash and euro sign
  // exercise the code-page conversion.
  const std::u16string text = u"Grüße, café — 100 € für Blowfish\n\tand a NUL \0 inside"s;
  BlowFish cipher;
  const std::u16string stored = EncryptString(cipher, text, u"pässwörd");
  EXPECT_NE(stored, text);
  EXPECT_EQ(DecryptString(cipher, stored), text);  // the key set by EncryptString stays

  BlowFish other;
  // A fresh object needs the password. A one-letter difference makes decryption throw.
  EXPECT_EQ(DecryptString(other, stored, u"pässwörd"), text);
  EXPECT_THROW(DecryptString(other, stored, u"passwörd"), Error);
}

TEST(BlowFishContainer, FileRoundTrip) {
  const testing::Sandbox box;
  const auto dir = box.Root();
  const auto plain = dir / "plain.bin", stored = dir / "plain.binBlowFish.ENCRYPTED",
             back = dir / "plain.binBlowFish.ENCRYPTED.DECRYPTED";
  Bytes data(100003);
  std::mt19937 rng(5);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
  std::ofstream(plain, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  const Algorithm& blowfish = *FindAlgorithm("BlowFish");
  testing::EncryptFile(blowfish, plain, stored, u"file password");
  // 100003 + 12 rounds up to 100016 bytes.
  EXPECT_EQ(std::filesystem::file_size(stored), (data.size() + 12 + 7) / 8 * 8);
  EXPECT_THROW(testing::DecryptFile(blowfish, stored, back, u"not the password"), Error);
  // A failed decryption must not create the output file.
  EXPECT_FALSE(std::filesystem::exists(back));
  testing::DecryptFile(blowfish, stored, back, u"file password");
  std::ifstream in(back, std::ios::binary);
  const Bytes result{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(result, data);
}

}  // namespace
}  // namespace encdec
