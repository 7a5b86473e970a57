/*
 * Tests how byte buffers are judged: as text, as a trusted file type, as too short to tell, or as
 * random-looking. It covers LooksLikeText's rules, the RandomTextChance bound measured against
 * random buffers, and the per-type chances of the trusted signatures. It also checks
 * ContentJudge's verdicts on fixture files, on random buffers, and on random buffers that libmagic
 * alone names. One ContentJudge is built for the whole suite and shared by its tests.
 */
#include "ciphers/content_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "cipher/bytes.h"
#include "ciphers/file_signatures.h"
#include "ciphers/plain_text.h"
#include "text/codepage.h"

namespace encdec {
namespace {

Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes Fixture(const std::string& name) {
  // If the file cannot be opened, the iterators meet at once and the buffer comes back empty.
  std::ifstream in(std::filesystem::path(IDENTIFY_DATA) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes RandomBytes(std::mt19937& gen, std::size_t n) {
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

Bytes Repeated(std::string_view text, std::size_t times) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

struct TextCase {
  const char* name;
  Bytes bytes;
  bool truncated;
  bool text;
};

TEST(PlainText, TellsTextFromBinary) {
  const std::string line = "The quick brown fox jumps over the lazy dog.\r\n\tIndented\f";
  const Bytes utf8 = Repeated(
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln, \xE2\x82\xAC 5.\n",
      8);
  const Bytes cyrillic = Repeated("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", 20);
  Bytes with_controls = Repeated(line, 4);  // 232 bytes: one control allowed
  // 0x1B is a control byte other than tab, CR, LF or FF; the copy below adds a NUL, making two.
  with_controls[5] = 0x1B;
  Bytes too_many_controls = with_controls;
  too_many_controls[9] = 0x00;
  // The Windows-1252 case is the same UTF-8 text re-encoded through UTF-16 into the single-byte
  // code page. The Cyrillic cut drops the last two bytes and leaves a lead byte without its
  // continuation: with truncated set, the buffer may be the head of longer data, so that tail
  // passes; as a whole buffer it fails.
  const TextCase cases[] = {
      {"ASCII with tab, CR, LF, FF", B(line), false, true},
      {"UTF-8", utf8, false, true},
      {"UTF-8, Cyrillic", cyrillic, false, true},
      {"Windows-1252", ToAnsi(Utf8ToUtf16(std::string(utf8.begin(), utf8.end()))), false, true},
      {"one control in 128", with_controls, false, true},
      {"two controls in 232", too_many_controls, false, false},
      {"an unassigned Windows-1252 byte", B("plain text \x81 here"), false, false},
      {"more than a quarter above 7F", Repeated("\xE9\xE8t", 10), false, false},
      {"overlong UTF-8 (C0 80) in Cyrillic", Bytes{0xD0, 0x9F, 0xC0, 0x80, 0xD0, 0x9F}, false,
       false},
      {"UTF-8 surrogate in Cyrillic", Bytes{0xD0, 0x9F, 0xED, 0xA0, 0x80, 0xD0, 0x9F}, false,
       false},
      {"Cyrillic cut inside a character, head", Bytes(cyrillic.begin(), cyrillic.end() - 2), true,
       true},
      {"Cyrillic cut inside a character, whole", Bytes(cyrillic.begin(), cyrillic.end() - 2), false,
       false},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(LooksLikeText(c.bytes, c.truncated), c.text) << c.name;
  }
}

// The bound is checked against the pass rate of many random buffers, at
// lengths where that rate can be measured.
TEST(PlainText, TheRandomChanceBoundsTheMeasuredRate) {
  std::mt19937 gen(7);
  constexpr int kTrials = 200000;
  // Only short lengths, where random buffers pass often enough to count.
  for (const std::size_t n : {2, 4, 8, 12, 16}) {
    int passed = 0;
    for (int i = 0; i < kTrials; ++i) passed += LooksLikeText(RandomBytes(gen, n), true);
    const double rate = static_cast<double>(passed) / kTrials;
    const double bound = RandomTextChance(n);
    // Four standard deviations of the measured rate: sqrt(p/n) stands in for sqrt(p(1-p)/n) when p
    // is small. With 200000 trials and a bound of 0.01, noise is about 0.00089.
    const double noise = 4 * std::sqrt(bound / kTrials);
    EXPECT_LE(rate, bound + noise) << n;
    // The lower check keeps the bound from being uselessly loose: the measured rate must reach at
    // least half of it.
    EXPECT_GE(rate, bound / 2 - noise) << n << ": the bound is far too loose";
  }
  // At 96 and 4096 bytes the chance must already be under the acceptance limit.
  EXPECT_LE(RandomTextChance(96), kTextChanceLimit);
  EXPECT_LE(RandomTextChance(4096), kTextChanceLimit);
}

TEST(FileSignatures, EachTrustedTypeNeedsAtLeast44Bits) {
  double total = 0;
  for (const FileType& type : TrustedFileTypes()) {
    SCOPED_TRACE(type.name);
    // 0x1p-44 is 2^-44. Each type's chance of matching random bytes must be at most that, and so
    // must the sum over all types, which bounds the chance of matching any type.
    EXPECT_LE(type.RandomChance(), 0x1p-44);
    total += type.RandomChance();
    for (const Signature& signature : type.signatures) {
      std::set<std::size_t> offsets;
      for (const SignatureByte& b : signature.Bytes()) {
        EXPECT_TRUE(offsets.insert(b.offset).second) << "offset " << b.offset << " tested twice";
      }
    }
  }
  EXPECT_LE(total, 0x1p-44);
}

class ContentJudgeTest : public ::testing::Test {
 protected:
  // Created in SetUpTestSuite and deleted in TearDownTestSuite; the tests only call it.
  static void SetUpTestSuite() { judge_ = new ContentJudge; }
  static void TearDownTestSuite() { delete judge_; }
  static ContentJudge* judge_;
};
ContentJudge* ContentJudgeTest::judge_ = nullptr;

TEST_F(ContentJudgeTest, RecognisesTheFixtures) {
  const Bytes letter = Fixture("letter.txt");
  const struct {
    Bytes bytes;
    const char* type;
  } cases[] = {{Fixture("picture.png"), "image/png"},
               {Fixture("archive.zip"), "application/zip"},
               {letter, "text"}};
  for (const auto& c : cases) {
    const ContentVerdict verdict = judge_->Judge(c.bytes, false);
    EXPECT_EQ(verdict.recognition, Recognition::kRecognised) << c.type;
    EXPECT_EQ(verdict.type, c.type);
  }
  // The first 40 bytes of the same letter, marked as a head, are too short for the text rules to
  // decide.
  const ContentVerdict short_text = judge_->Judge(std::span(letter).first(40), true);
  EXPECT_EQ(short_text.recognition, Recognition::kTooShortToTell);
}

TEST_F(ContentJudgeTest, NeverRecognisesRandomBytes) {
  std::mt19937 gen(2024);
  for (const std::size_t n : {16, 64, 256, 4096}) {
    for (int i = 0; i < 5000; ++i) {
      const Recognition r = judge_->Judge(RandomBytes(gen, n), true).recognition;
      ASSERT_NE(r, Recognition::kRecognised) << n;
      // Below 256 bytes a random buffer may also be judged too short; from 256 bytes on it must be
      // random-looking.
      if (n >= 256) {
        ASSERT_EQ(r, Recognition::kRandomLooking) << n;
      }
    }
  }
}

// libmagic alone names about one random buffer in a hundred; such a name
// without the type's signature counts for nothing.
TEST_F(ContentJudgeTest, DoesNotTrustLibmagicAlone) {
  std::mt19937 gen(99);
  int named = 0;
  // Stops after three named buffers, or after 2000 buffers if fewer come up.
  for (int i = 0; i < 2000 && named < 3; ++i) {
    const Bytes bytes = RandomBytes(gen, 4096);
    const std::string mime = judge_->MimeType(bytes);
    // Buffers that libmagic leaves generic prove nothing here.
    if (mime == "application/octet-stream") continue;
    ++named;
    EXPECT_EQ(judge_->Judge(bytes, true).recognition, Recognition::kRandomLooking) << mime;
  }
  EXPECT_EQ(named, 3) << "libmagic named fewer random buffers: the premise of this test is gone";
}

}  // namespace
}  // namespace encdec
