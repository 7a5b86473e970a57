/*
 * Checks the Tea cipher against Crypto++'s TEA at three levels: single blocks, the batched
 * DecryptBlocks on both the generic and AVX2 paths, and the byte container. The container is
 * modelled as Crypto++ CBC with a zero IV over PlainContainer's header followed by the data. Keys
 * come from a password's first 16 code-page bytes, zero-extended, and KeyOf rebuilds that key
 * separately for the reference side. Container tests fix the two random header words with
 * SetRandomSource, so both sides encrypt the same plaintext. The error tests check the
 * size-descriptor message, the progress steps, and that a failed decryption leaves the buffer
 * decrypted.
 */
#include "ciphers/tea/tea.h"

#include <cryptopp/modes.h>
#include <cryptopp/tea.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "contract/instruction_set.h"
#include "contract/words.h"
#include "error/error.h"
#include "testing/containers.h"
#include "testing/errors.h"
#include "testing/samples.h"
#include "testing/vectors.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

using testing::FixedRandom;
using testing::PasswordOf;
using testing::PlainContainer;
using testing::RandomBytes;

using KeyBytes = std::array<std::uint8_t, 16>;

// The key a password gives: its first 16 code-page bytes, zero-extended.
KeyBytes KeyOf(std::u16string_view password) {
  const Bytes bytes = ToAnsi(password, "password");
  KeyBytes key{};
  // The min caps the copy at 16 bytes, so a longer password is cut and a shorter one leaves the
  // rest of key zero; "abc" gives 3 bytes, then 13 zeros.
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 16), key.begin());
  return key;
}

Bytes CryptoppCbc(const KeyBytes& key, const Bytes& input, bool encrypt) {
  // The container tests compare Tea's output against CBC that starts from this all-zero IV.
  const std::uint8_t iv[8] = {};
  // CBC through ProcessData adds no padding, so callers pass whole 8-byte blocks and the output
  // has the input's size.
  Bytes output(input.size());
  if (encrypt) {
    CryptoPP::CBC_Mode<CryptoPP::TEA>::Encryption(key.data(), key.size(), iv)
        .ProcessData(output.data(), input.data(), input.size());
  } else {
    CryptoPP::CBC_Mode<CryptoPP::TEA>::Decryption(key.data(), key.size(), iv)
        .ProcessData(output.data(), input.data(), input.size());
  }
  return output;
}

TEST(Tea, ZeroKeyVectorAndItsInverse) {
  const testing::Vector v = testing::ReadVectors("tea/published.vec").at(0);
  ASSERT_EQ(testing::Hex(v["Key"]), Bytes(16, 0));  // a new object's key
  const Bytes plain = testing::Hex(v["Plaintext"]), cipher = testing::Hex(v["Ciphertext"]);
  // No Key call is made, so this object encrypts under the vector's all-zero key.
  const Tea tea;
  // Words are read big-endian: bytes 0 to 3 form left and bytes 4 to 7 form right.
  std::uint32_t left = LoadBE32(plain.data()), right = LoadBE32(plain.data() + 4);
  tea.EncryptBlock(left, right);
  EXPECT_EQ(left, LoadBE32(cipher.data()));
  EXPECT_EQ(right, LoadBE32(cipher.data() + 4));
  // Decrypting the words just encrypted must restore the plaintext, which shows DecryptBlock is
  // the inverse.
  tea.DecryptBlock(left, right);
  EXPECT_EQ(left, LoadBE32(plain.data()));
  EXPECT_EQ(right, LoadBE32(plain.data() + 4));
}

TEST(Tea, CryptoppReadsTheSameBigEndianWords) {
  const KeyBytes zero_key{};
  std::uint8_t block[8] = {};
  CryptoPP::TEA::Encryption(zero_key.data(), zero_key.size()).ProcessBlock(block);
  EXPECT_EQ(LoadBE32(block), 0x41EA3A0Au);
  EXPECT_EQ(LoadBE32(block + 4), 0x94BAA940u);
}

TEST(Tea, BlockFunctionMatchesCryptoppForPasswordsOfEveryLength) {
  std::mt19937 gen(1);
  // Lengths 0 to 24 cover the empty password, passwords shorter than 16, exactly 16, and longer
  // ones that must be cut to 16 bytes.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::u16string password = PasswordOf(RandomBytes(gen, length));
    Tea tea;
    tea.Key(PasswordBytes(password));
    Bytes block = RandomBytes(gen, 8);
    block[0] |= 0x80;  // a top bit set, so the right shift must fill with zeros
    block[4] |= 0x80;
    std::uint32_t left = LoadBE32(block.data()), right = LoadBE32(block.data() + 4);
    tea.EncryptBlock(left, right);

    // The reference key is built by KeyOf from the same password, independently of PasswordBytes.
    const KeyBytes key = KeyOf(password);
    CryptoPP::TEA::Encryption(key.data(), key.size()).ProcessBlock(block.data());
    EXPECT_EQ(left, LoadBE32(block.data())) << length;
    EXPECT_EQ(right, LoadBE32(block.data() + 4)) << length;
  }
}

// The encryption of the zero block under the key a password gives.
std::pair<std::uint32_t, std::uint32_t> ZeroBlockUnder(std::u16string_view password) {
  Tea tea;
  tea.Key(PasswordBytes(password));
  std::uint32_t left = 0, right = 0;
  tea.EncryptBlock(left, right);
  return {left, right};
}

TEST(Tea, KeyIsTheFirstSixteenBytesZeroExtended) {
  EXPECT_EQ(ZeroBlockUnder(u"0123456789abcdef"), ZeroBlockUnder(u"0123456789abcdefXYZ"));
  EXPECT_EQ(ZeroBlockUnder(u"0123456789abcdef"), ZeroBlockUnder(u"0123456789abcdef and more"));
  // Changing only the sixteenth character must change the key, so every one of the 16 bytes
  // counts.
  EXPECT_NE(ZeroBlockUnder(u"0123456789abcdef"), ZeroBlockUnder(u"0123456789abcdeF"));
  // "abc" and "abc" followed by 13 NULs give the same 16 bytes, which shows short keys are
  // zero-filled.
  EXPECT_EQ(ZeroBlockUnder(u"abc"), ZeroBlockUnder(u"abc" + std::u16string(13, u'\0')));
  EXPECT_EQ(ZeroBlockUnder(u""), std::make_pair(0x41EA3A0Au, 0x94BAA940u));

  Tea tea;  // setting the empty text replaces an earlier key by the zero key
  tea.Key(PasswordBytes(u"earlier"));
  tea.Key(PasswordBytes(u""));
  std::uint32_t left = 0, right = 0;
  tea.EncryptBlock(left, right);
  EXPECT_EQ(left, 0x41EA3A0Au);
}

TEST(Tea, DecryptBlocksMatchesDecryptBlockForEveryCount) {
  std::mt19937 gen(2);
  Tea tea;
  tea.Key(PasswordBytes(PasswordOf(RandomBytes(gen, 16))));
  // The counts lie just below, at and just above several powers of two, so both whole batches and
  // leftover blocks are decrypted.
  for (std::size_t count : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64}) {
    // The two extra words past the count blocks act as guards.
    std::vector<std::uint32_t> words(2 * count + 2);
    for (auto& w : words) w = static_cast<std::uint32_t>(gen());
    const std::uint32_t guard_left = words[2 * count], guard_right = words[2 * count + 1];
    std::vector<std::uint32_t> expected = words;
    for (std::size_t i = 0; i < count; ++i) tea.DecryptBlock(expected[2 * i], expected[2 * i + 1]);
    tea.DecryptBlocks(words.data(), count);
    EXPECT_EQ(words, expected) << count;
    EXPECT_EQ(words[2 * count], guard_left) << count;  // nothing written past the blocks
    EXPECT_EQ(words[2 * count + 1], guard_right) << count;
  }
}

TEST(Tea, ContainerMatchesCryptoppCbcWithZeroIv) {
  std::mt19937 gen(3);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {100, 507, 508, 1000, 4093, 70000}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    const Bytes key_bytes = RandomBytes(gen, 16);
    const std::u16string password = PasswordOf(key_bytes);
    // Each header word is kept below 2147483647, the largest positive signed 32-bit value.
    const auto random1 = static_cast<std::uint32_t>(gen() % 2147483647u);
    const auto random2 = static_cast<std::uint32_t>(gen() % 2147483647u);
    const Bytes data = RandomBytes(gen, n);

    // The expected stored bytes are Crypto++ CBC over the header and data that PlainContainer
    // builds from the same two random words.
    const Bytes peer = CryptoppCbc(KeyOf(password), PlainContainer(random1, random2, data), true);
    Tea tea;
    tea.SetRandomSource(FixedRandom(random1, random2));
    Bytes buffer = data;
    tea.EncryptByte(buffer, PasswordBytes(password));
    EXPECT_EQ(buffer, peer) << n;

    // A fresh object decrypts, so only the password links it to the encrypting one.
    Tea decrypting;
    Bytes from_peer = peer;
    decrypting.DecryptByte(from_peer, PasswordBytes(password));
    EXPECT_EQ(from_peer, data) << n;
  }
}

TEST(Tea, RandomWordsLeadTheContainer) {
  Tea tea;
  tea.SetRandomSource(FixedRandom(0x0BADCAFE, 0x7FFFFFFE));
  Bytes buffer = {'h', 'i'};
  tea.EncryptByte(buffer, PasswordBytes(u"key"));
  // Decrypting with Crypto++ exposes the header: the two random words little-endian at offsets 0
  // and 4, then the data length at offset 8, which is 2 for "hi".
  const Bytes plain = CryptoppCbc(KeyOf(u"key"), buffer, false);
  EXPECT_EQ(LoadLE32(plain.data()), 0x0BADCAFEu);
  EXPECT_EQ(LoadLE32(plain.data() + 4), 0x7FFFFFFEu);
  EXPECT_EQ(LoadLE32(plain.data() + 8), 2u);
}

TEST(Tea, WrongPasswordRaisesTheSizeMessageAndLeavesTheBufferDecrypted) {
  Tea tea;
  tea.SetRandomSource(FixedRandom(12345, 67890));
  Bytes buffer = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e'};
  tea.EncryptByte(buffer, PasswordBytes(u"right"));
  // The 12 header bytes plus 14 data bytes make 26, rounded up to four blocks of 8.
  ASSERT_EQ(buffer.size(), 32u);
  // Under the wrong key the descriptor does not fit, and DecryptByte rejects it; expected holds
  // those decrypted bytes because the buffer is left in that state.
  const Bytes expected = CryptoppCbc(KeyOf(u"wrong"), buffer, false);

  std::vector<std::int32_t> progress;
  tea.SetProgressHandler([&](std::int32_t p) { progress.push_back(p); });
  const testing::RaisedError raised =
      testing::ErrorOf([&] { tea.DecryptByte(buffer, PasswordBytes(u"wrong")); });
  EXPECT_EQ(raised.number, error_number::kOwn);
  EXPECT_EQ(raised.message, "Incorrect size descriptor in TEA decryption");
  EXPECT_EQ(buffer, expected);
  // Four blocks report 0, 25, 50 and 75, one step per block, and no 100 is reported once the
  // descriptor fails.
  EXPECT_EQ(progress, (std::vector<std::int32_t>{0, 25, 50, 75}));
}

TEST(Tea, NegativeDescriptorIsReportedWithTheTeaMessage) {
  // The header words 1 and 2 with no data take 12 bytes, padded to one 16-byte container; the
  // descriptor at offset 8 is then set to -2.
  Bytes plain = PlainContainer(1, 2, {});  // 16 bytes
  StoreLE32(plain.data() + 8, static_cast<std::uint32_t>(-2));
  Bytes buffer = CryptoppCbc(KeyOf(u"key"), plain, true);

  Tea tea;
  const testing::RaisedError raised =
      testing::ErrorOf([&] { tea.DecryptByte(buffer, PasswordBytes(u"key")); });
  EXPECT_EQ(raised.number, error_number::kOwn);
  EXPECT_EQ(raised.message, "Incorrect size descriptor in TEA decryption");
  // The buffer is again left as the decrypted plaintext, bad descriptor included.
  EXPECT_EQ(buffer, plain);
}

TEST(Tea, OneChangedStoredByteGarblesItsBlockAndFlipsTheNext) {
  struct Case {
    std::size_t offset;
    std::uint8_t mask;
  };
  const Bytes data = [] {
    std::mt19937 gen(4);
    return RandomBytes(gen, 100);  // a container of 112 bytes, blocks 0 to 13
  }();
  Tea tea;
  tea.Key(PasswordBytes(u"garble"));
  tea.SetRandomSource(FixedRandom(111, 222));
  Bytes stored = data;
  tea.EncryptByte(stored);
  const Bytes plain = PlainContainer(111, 222, data);

  for (const Case& c :
       {Case{4, 0x01}, Case{8 * 5 + 2, 0x80}, Case{8 * 12 + 7, 0xFF}, Case{8 * 13, 0x10}}) {
    // In CBC decryption, block k comes out garbled and the same bits flip in the plaintext of
    // block k+1.
    const std::size_t k = c.offset / 8;
    Bytes buffer = stored;
    buffer[c.offset] ^= c.mask;
    tea.DecryptByte(buffer);
    ASSERT_EQ(buffer.size(), data.size()) << c.offset;

    Bytes expected = plain;
    // The flip lands in block k+1 only when that block exists; offset 8*13 is in the last block
    // and has no successor.
    if (8 * k + 8 < expected.size()) expected[c.offset + 8] ^= c.mask;
    bool garbled = k < 2;  // blocks 0 and 1 hold the header, which the output omits
    // Output byte i-12 is container byte i, past the 12-byte header; for offset 4 the flip reaches
    // byte 12, the first data byte.
    for (std::size_t i = 12; i < plain.size(); ++i) {
      if (i / 8 == k) {
        garbled |= buffer[i - 12] != plain[i];
      } else {
        EXPECT_EQ(buffer[i - 12], expected[i]) << c.offset << " at " << i;
      }
    }
    EXPECT_TRUE(garbled) << c.offset;
  }
}

TEST(Tea, AChangeReachingTheSizeDescriptorIsReported) {
  Tea tea;
  tea.SetRandomSource(FixedRandom(111, 222));
  Bytes stored(100);
  tea.EncryptByte(stored, PasswordBytes(u"garble"));
  // Offset 0 flips the descriptor's low bit (100 becomes 101); 9 and 15 garble it.
  for (std::size_t offset : {0, 9, 15}) {
    Bytes buffer = stored;
    buffer[offset] ^= 0x01;
    const testing::RaisedError raised = testing::ErrorOf([&] { tea.DecryptByte(buffer); });
    EXPECT_EQ(raised.message, "Incorrect size descriptor in TEA decryption") << offset;
    // The buffer keeps its stored size after the error.
    EXPECT_EQ(buffer.size(), stored.size());
  }
}

TEST(Tea, TextRoundTripWithAnEarlierKey) {
  Tea tea;
  tea.Key(PasswordBytes(u"pässwörd €"));
  const std::u16string text = u"Grüße, 10 €\r\n";
  // Both string calls take no password and use the key set by the earlier Key call.
  const std::u16string stored = EncryptString(tea, text);
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(DecryptString(tea, stored), text);
}

// Batched decryption picks its AVX2 version at run time when the processor
// has AVX2; both versions must give the bytes of the published cipher.
class TeaDecryptPath : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    if (!ProcessorRuns(GetParam())) GTEST_SKIP() << "this processor does not run AVX2";
    // The cap forces the chosen path, and the assert confirms the dispatch really uses it.
    LimitInstructionSet(GetParam());
    ASSERT_EQ(ActiveInstructionSet(), GetParam());
  }
  // The cap goes back to kAvx2, so later tests are not held to the generic path.
  void TearDown() override { LimitInstructionSet(InstructionSet::kAvx2); }
};

TEST_P(TeaDecryptPath, BatchesMatchOneBlockAtATimeForEveryCount) {
  std::mt19937 gen(5);
  Tea tea;
  tea.Key(PasswordBytes(PasswordOf(RandomBytes(gen, 16))));
  // The counts lie around 8 and 32 and beyond, so full batches and remainders are both taken on
  // each path.
  for (std::size_t count : {0, 1, 7, 8, 9, 31, 32, 33, 64, 100}) {
    std::vector<std::uint32_t> words(2 * count + 2);
    for (auto& w : words) w = static_cast<std::uint32_t>(gen());
    std::vector<std::uint32_t> expected = words;
    for (std::size_t i = 0; i < count; ++i) tea.DecryptBlock(expected[2 * i], expected[2 * i + 1]);
    tea.DecryptBlocks(words.data(), count);
    EXPECT_EQ(words, expected) << count;  // the guard words past the blocks included
  }
}

TEST_P(TeaDecryptPath, ContainerDecryptionReadsCryptoppCbc) {
  std::mt19937 gen(6);
  for (std::size_t n : {0, 5, 500, 70000}) {
    const Bytes key_bytes = RandomBytes(gen, 16);
    const Bytes data = RandomBytes(gen, n);
    Bytes stored = CryptoppCbc(KeyOf(PasswordOf(key_bytes)), PlainContainer(7, 8, data), true);
    Tea tea;
    // A fresh object decrypts with the password passed directly, under the path the fixture
    // selected.
    tea.DecryptByte(stored, PasswordBytes(PasswordOf(key_bytes)));
    EXPECT_EQ(stored, data) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, TeaDecryptPath,
                         ::testing::Values(InstructionSet::kGeneric, InstructionSet::kAvx2),
                         [](const ::testing::TestParamInfo<InstructionSet>& info) {
                           // The instantiations are named Generic and Avx2 in the test output.
                           return info.param == InstructionSet::kAvx2 ? "Avx2" : "Generic";
                         });

}  // namespace
}  // namespace encdec
