/*
 * Checks the pieces that decide whether decrypted bytes look like something real: the plain-text
 * test, the trusted file signatures, the legacy text-encoding rules, and ContentJudge, which
 * combines them into a Recognition with a type or kind. Inputs come from fixtures under
 * IDENTIFY_DATA, seeded random buffers, text run through iconv, and the standard output of
 * archivers and compressors run in a temporary folder. The statistical tests measure how often
 * random buffers pass and hold that rate against the chance each check claims, allowing a few
 * standard deviations of slack. Judge takes the bytes, a flag saying more of the file follows
 * them, and optionally a callback that supplies a longer head.
 */
#include "identify/content_judge.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/bytes.h"
#include "identify/file_signatures.h"
#include "identify/plain_text.h"
#include "identify/text_encodings.h"
#include "text/codepage.h"

namespace encdec {
namespace {

// Copies the characters of the view with no terminating zero, so embedded escape bytes reach the
// code under test unchanged.
Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Reads a whole fixture in binary mode; if the file cannot be opened, the stream yields nothing
// and the buffer is empty.
Bytes Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(IDENTIFY_DATA) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each byte is the low eight bits of one generator output, so a fixed seed gives the same buffers
// on every run.
Bytes RandomBytes(std::mt19937& gen, std::size_t n) {
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// Concatenates times copies of text; zero copies give an empty buffer.
Bytes Repeated(std::string_view text, std::size_t times) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// One LooksLikeText case: truncated tells the check that the bytes are only the head of a longer
// file, and text is the expected answer.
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
  // Puts an escape byte, a control outside tab, CR, LF and FF, into the text.
  with_controls[5] = 0x1B;
  Bytes too_many_controls = with_controls;
  // A second such control, a zero byte, which the case below expects to tip the verdict to binary.
  too_many_controls[9] = 0x00;
  // The Windows-1252 case is the same UTF-8 text re-encoded through ToAnsi. The last two cases
  // share bytes: cutting two bytes off the end drops the trailing space and the last byte of the
  // final two-byte character, leaving a lone lead byte. That passes only when the buffer is
  // flagged as a head that may have been cut there.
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
  // A fixed seed keeps the measured rates, and so the test's outcome, the same on every run.
  std::mt19937 gen(7);
  constexpr int kTrials = 200000;
  for (const std::size_t n : {2, 4, 8, 12, 16}) {
    int passed = 0;
    for (int i = 0; i < kTrials; ++i) passed += LooksLikeText(RandomBytes(gen, n), true);
    const double rate = static_cast<double>(passed) / kTrials;
    const double bound = RandomTextChance(n);
    // About four standard deviations of the measured rate, since the count is binomial with a
    // small pass chance. For a bound of 0.01 over 200000 trials the slack is 4 × sqrt(0.01 /
    // 200000) ≈ 0.00089.
    const double noise = 4 * std::sqrt(bound / kTrials);
    EXPECT_LE(rate, bound + noise) << n;
    // The lower check tests the bound from the other side: a bound more than about twice the
    // measured rate fails.
    EXPECT_GE(rate, bound / 2 - noise) << n << ": the bound is far too loose";
  }
  // Long buffers must bring the chance down to kTextChanceLimit or below.
  EXPECT_LE(RandomTextChance(96), kTextChanceLimit);
  EXPECT_LE(RandomTextChance(4096), kTextChanceLimit);
}

// Each trusted type's chance of matching random bytes must be at most 2^-44 (0x1p-44 is that hex
// float). So must the sum over all types, which bounds the chance that any one of them matches. No
// signature may list the same offset twice.
TEST(FileSignatures, EachTrustedTypeNeedsAtLeast44Bits) {
  double total = 0;
  for (const FileType& type : TrustedFileTypes()) {
    SCOPED_TRACE(type.name);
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

// UTF-8 text in another encoding, through iconv.
Bytes Encoded(std::string_view utf8, const char* encoding) {
  const iconv_t cd = iconv_open(encoding, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
  std::string in(utf8);
  Bytes out(in.size() * 4 + 4);
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = reinterpret_cast<char*>(out.data());
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
      << encoding;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Concatenates the parts in order; used to prepend byte order marks and to place an invalid
// sequence between two copies.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sample texts in several scripts; each case below encodes one of them into the encoding under
// test.
constexpr std::string_view kJapanese =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした"
    "所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。";
constexpr std::string_view kSimplified =
    "我们的会议定于下周三上午十点在三楼会议室举行。请各位同事提前准备好本季度的工作总结和下一季度"
    "的计划。如有问题，请及时与我联系。谢谢大家的配合。";
constexpr std::string_view kTraditional =
    "我們的會議定於下週三上午十點在三樓會議室舉行。請各位同事提前準備好本季度的工作總結和下一季度"
    "的計劃。如有問題，請及時與我聯繫。謝謝大家的配合。";
constexpr std::string_view kKorean =
    "다음 주 수요일 오전 열 시에 삼층 회의실에서 회의가 있습니다. 이번 분기의 업무 보고서와 다음 "
    "분기의 계획을 미리 준비해 주시기 바랍니다. 감사합니다.";
constexpr std::string_view kRussian =
    "Дорогой Иван Петрович! Сообщаю Вам, что заседание совета состоится в следующую среду "
    "в десять часов утра в большом зале. Прошу подготовить отчёт о работе за квартал.";
constexpr std::string_view kEnglish =
    "Dear Ann, the meeting moves to Wednesday at ten, in the large room upstairs.";
constexpr std::string_view kGreek =
    "Αγαπητή Άννα, η συνάντηση μεταφέρεται την Τετάρτη στις δέκα, στη μεγάλη αίθουσα του "
    "επάνω ορόφου. Παρακαλώ φέρε μαζί σου την έκθεση του τριμήνου και τα σχέδια για το νέο έτος.";

TEST(TextRules, EachBoundHoldsOverTheMeasuredRate) {
  // Short lengths, where random bytes pass often enough to be counted.
  std::mt19937 gen(11);
  constexpr int kTrials = 20000;
  for (const TextRule& rule : LegacyTextRules()) {
    for (const std::size_t n : {4, 8, 12}) {
      int passed = 0;
      for (int i = 0; i < kTrials; ++i) passed += PassesTextRule(rule, RandomBytes(gen, n), true);
      const double bound = RandomRuleChance(rule, n);
      // The count may exceed bound × trials by five standard deviations plus three, the three
      // covering bounds so small that the expected count is near zero. With a bound of 0.001, 20
      // passes are expected and up to 20 + 5 × 4.47 + 3 ≈ 45 are allowed.
      EXPECT_LE(passed, bound * kTrials + 5 * std::sqrt(bound * kTrials) + 3)
          << rule.label << " " << n;
    }
    // Over a 4096-byte buffer, every rule's chance must drop to kRuleChanceLimit or below.
    EXPECT_LE(RandomRuleChance(rule, 4096), kRuleChanceLimit) << rule.label;
  }
}

// One ContentJudge is built before the suite's first test and deleted after its last. Every TEST_F
// below shares it through judge_, which is null outside that span.
class ContentJudgeTest : public ::testing::Test {
 protected:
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
    // false says nothing follows, so each fixture is judged whole.
    const ContentVerdict verdict = judge_->Judge(c.bytes, false);
    EXPECT_EQ(verdict.recognition, Recognition::kRecognised) << c.type;
    EXPECT_EQ(verdict.type, c.type);
  }
  // The letter's first 40 bytes, flagged as the head of something longer, must be too short to
  // tell rather than recognised.
  const ContentVerdict short_text = judge_->Judge(std::span(letter).first(40), true);
  EXPECT_EQ(short_text.recognition, Recognition::kTooShortToTell);
}

TEST_F(ContentJudgeTest, NeverRecognisesRandomBytes) {
  std::mt19937 gen(2024);
  // Random buffers must never be recognised. From 256 bytes on the verdict must be exactly
  // kRandomLooking, while shorter ones may get any other verdict.
  for (const std::size_t n : {16, 64, 256, 4096}) {
    for (int i = 0; i < 5000; ++i) {
      const Recognition r = judge_->Judge(RandomBytes(gen, n), true).recognition;
      ASSERT_NE(r, Recognition::kRecognised) << n;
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
  // Stops after three buffers that libmagic names, or after 2000 tries; each named buffer must
  // still be judged random-looking.
  for (int i = 0; i < 2000 && named < 3; ++i) {
    const Bytes bytes = RandomBytes(gen, 4096);
    const std::string mime = judge_->MimeType(bytes);
    // application/octet-stream is libmagic's answer when it names nothing, so such buffers are
    // skipped.
    if (mime == "application/octet-stream") continue;
    ++named;
    EXPECT_EQ(judge_->Judge(bytes, true).recognition, Recognition::kRandomLooking) << mime;
  }
  EXPECT_EQ(named, 3) << "libmagic named fewer random buffers: the premise of this test is gone";
}

// What a well-known tool makes of a small tree: the command runs in a fresh
// folder holding letter.txt (and the files given), and its standard output is
// the file.
Bytes ToolOutput(const std::string& command,
                 const std::vector<std::pair<std::string, Bytes>>& files = {}) {
  // The folder is named after the process id, so test processes running at once do not share one.
  // It is removed after each call, so every command starts from letter.txt and the given files
  // alone.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("encdec_judge_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(IDENTIFY_DATA) / "letter.txt",
                             folder / "letter.txt",
                             std::filesystem::copy_options::overwrite_existing);
  for (const auto& [name, bytes] : files) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The command runs through the shell after changing into the folder, so it may chain several
  // commands and refer to files by bare name.
  const std::string full = "cd '" + folder.string() + "' && " + command;
  FILE* pipe = ::popen(full.c_str(), "r");
  Bytes out;
  if (pipe != nullptr) {
    char buffer[4096];
    // Reads until fread returns zero, at the end of the output or on an error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      out.insert(out.end(), buffer, buffer + n);
    }
    // A nonzero exit status fails the test; if popen itself fails, the result is simply empty.
    EXPECT_EQ(::pclose(pipe), 0) << command << ": the tool is missing (scripts/setup.sh)";
  }
  std::filesystem::remove_all(folder);
  return out;
}

// What people keep, made by the tools that make it, is recognised from the
// head a stream cipher's decryption gives, and so is an empty file.
TEST_F(ContentJudgeTest, RecognisesWhatPeopleStore) {
  // Each command writes one file to standard output. The dpkg-deb case first builds a minimal
  // package tree with a control file, since dpkg-deb packs a folder.
  const struct {
    const char* command;
    const char* kind;
  } cases[] = {
      {"gzip -c letter.txt", "gzip data"},
      {"gzip -c -n -9 letter.txt", "gzip data"},
      {"zstd -q -c letter.txt", "Zstandard data"},
      {"tar cf - letter.txt", "tar archive"},
      {"tar --format=gnu -cf - letter.txt", "tar archive"},
      {"ar rc out.a letter.txt && cat out.a", "ar archive or Debian package"},
      {"mkdir -p p/DEBIAN && printf 'Package: x\\nVersion: 1\\nArchitecture: all\\n"
       "Maintainer: a <a@b>\\nDescription: x\\n' > p/DEBIAN/control && "
       "dpkg-deb -Zxz --build p x.deb >/dev/null && cat x.deb",
       "ar archive or Debian package"},
      {"bzip2 -c letter.txt", "bzip2 data"},
      {"xz -c letter.txt", "xz data"},
  };
  for (const auto& c : cases) {
    const Bytes file = ToolOutput(c.command);
    ASSERT_FALSE(file.empty()) << c.command;
    // Only the first 4096 bytes are judged, and the flag tells the judge whether the file goes on
    // past them.
    const Bytes head(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 4096));
    const ContentVerdict verdict = judge_->Judge(head, file.size() > head.size());
    EXPECT_EQ(verdict.recognition, Recognition::kRecognised) << c.command;
    EXPECT_EQ(verdict.kind, c.kind) << c.command;
  }
  // An empty buffer given as the whole file is recognised as an empty file.
  const ContentVerdict empty = judge_->Judge({}, false);
  EXPECT_EQ(empty.recognition, Recognition::kRecognised);
  EXPECT_EQ(empty.kind, "empty file");
}

// Text in the encodings people keep is recognised and named in its own
// encoding; a short piece of it is too short to judge; a piece cut by an
// invalid sequence is not text in that encoding.
TEST_F(ContentJudgeTest, RecognisesTextInTheEncodingsPeopleKeep) {
  // FF FE and FE FF are the UTF-16 byte order marks, little-endian and big-endian; the cases with
  // a mark expect the same kind as those without.
  const Bytes bom_le{0xFF, 0xFE}, bom_be{0xFE, 0xFF};
  // The GB 18030 case appends characters beyond kSimplified, so its expected kind is GB 18030
  // rather than GB 2312.
  const struct {
    Bytes bytes;
    const char* kind;
    Bytes invalid;  // a sequence the encoding has no character for
  } cases[] = {
      {Encoded(kEnglish, "UTF-16LE"), "text (UTF-16LE)", {0x00, 0xDC}},
      {Joined({bom_le, Encoded(kEnglish, "UTF-16LE")}), "text (UTF-16LE)", {0x00, 0xDC}},
      {Joined({bom_be, Encoded(kRussian, "UTF-16BE")}), "text (UTF-16BE)", {0xDC, 0x00}},
      {Encoded(kJapanese, "UTF-16LE"), "text (UTF-16LE)", {0x00, 0xDC}},
      {Encoded(kKorean, "UTF-16BE"), "text (UTF-16BE)", {0xDC, 0x00}},
      {Encoded(kSimplified, "UTF-16LE"), "text (UTF-16LE)", {0x00, 0xDC}},
      {Encoded(kJapanese, "SHIFT_JIS"), "text (Shift-JIS)", {0x81, 0x20}},
      {Encoded(kJapanese, "EUC-JP"), "text (EUC-JP)", {0xA4, 0x20}},
      {Encoded(kSimplified, "GB2312"), "text (GB 2312)", {0xB0, 0x20}},
      {Encoded(std::string(kSimplified) +
                   "㐀㐁㐂 — 丂丄丅丆丏丒丗丟丠両丣並丩丮丯丱丳丷丼乀乁乂乄乆乊乑乕乗乚乛",
               "GB18030"),
       "text (GB 18030)",
       {0x81, 0x20}},
      {Encoded(kTraditional, "BIG5"), "text (Big5)", {0xA4, 0x20}},
      {Encoded(kKorean, "EUC-KR"), "text (EUC-KR)", {0xB0, 0x20}},
      {Encoded(kRussian, "KOI8-R"), "text (KOI8-R)", {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B}},
      {Encoded(std::string(kRussian) + " " + std::string(kRussian), "CP1251"),
       "text (Windows-1251)",
       {0x98, 0x98}},
      {Encoded(kGreek, "ISO-8859-7"), "text (ISO-8859-7)", {0xAE, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const ContentVerdict verdict = judge_->Judge(c.bytes, false);
    EXPECT_EQ(verdict.recognition, Recognition::kRecognised);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.type, "text");
    // The first 24 bytes, flagged as a head, must be too short to tell in every encoding.
    const ContentVerdict cut = judge_->Judge(std::span(c.bytes).first(24), true);
    EXPECT_EQ(cut.recognition, Recognition::kTooShortToTell);
    // Between two copies, where a character starts.
    const Bytes broken = Joined({c.bytes, c.invalid, c.bytes});
    // The judge may still call the broken buffer something, but not text in this case's encoding.
    EXPECT_NE(judge_->Judge(broken, false).kind, c.kind);
  }
}

// A random buffer uchardet once called Windows-1258, which glibc decodes
// holding each letter back to combine it with a following accent: such a
// code cannot be counted character by character, so it is never trusted.
TEST_F(ContentJudgeTest, ACodeThatCombinesCharactersIsNeverTrusted) {
  // The rule for this encoding exists, yet its chance at 4096 bytes is 1.0, so random bytes count
  // as always passing it and a match under it proves nothing. The fixed buffer below must then not
  // be recognised.
  const TextRule rule = DetectedTextRule("WINDOWS-1258");
  ASSERT_FALSE(rule.iconv_name.empty());
  EXPECT_EQ(RandomRuleChance(rule, 4096), 1.0);
  const Bytes random{0x93, 0xDD, 0x21, 0x0C, 0xDD, 0xF0, 0x0A, 0x57, 0x4C, 0x44, 0x0A,
                     0xCA, 0xDC, 0x93, 0x75, 0x49, 0xC3, 0xAE, 0xA9, 0x89, 0x0A, 0x30,
                     0x2D, 0xE8, 0xEA, 0x4D, 0xDD, 0x75, 0x74, 0x33, 0x96, 0x3F};
  EXPECT_NE(judge_->Judge(random, true).recognition, Recognition::kRecognised);
}

// A stream whose first compressed block, or a JPEG whose segments, end past
// the head is recognised once the judge reads further; without the further
// read, or past its bound, it is not.
TEST_F(ContentJudgeTest, ReadsFurtherWhereTheHeadCannotTell) {
  std::mt19937 gen(5);
  // 6000 random bytes for zstd to compress; below, 3000 words of the form w<number> followed by a
  // space.
  Bytes noise = RandomBytes(gen, 6000);
  Bytes words;
  for (int i = 0; i < 3000; ++i) {
    // Piece by piece: "w" + std::to_string trips a false -Wrestrict of g++ 12.
    std::string word = std::to_string(gen() % 5000);
    words.push_back('w');
    words.insert(words.end(), word.begin(), word.end());
    words.push_back(' ');
  }
  // At most n bytes of the file, or all of it when it is shorter.
  const auto head_of = [](const Bytes& file, std::size_t n) {
    return std::span<const std::uint8_t>(file).first(std::min(n, file.size()));
  };
  struct Case {
    const char* command;
    const char* kind;
  };
  // A JPEG whose Exif segment (a thumbnail) is 20000 bytes long.
  const auto segment = [&](std::uint8_t marker, std::size_t length) {
    // A segment is the marker FF xx, then a big-endian two-byte length that counts itself but not
    // the marker, then length - 2 random bytes. For 20000 that is FF E1 4E 20 followed by 19998
    // bytes.
    Bytes bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)};
    const Bytes body = RandomBytes(gen, length - 2);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  // Start of image, then the 20000-byte segment, a quantization table, a frame header, a Huffman
  // table and a start of scan, so the segment chain runs far past the first 4096 bytes.
  const Bytes jpeg = Joined({{0xFF, 0xD8},
                             segment(0xE1, 20000),
                             segment(0xDB, 67),
                             segment(0xC0, 17),
                             segment(0xC4, 31),
                             segment(0xDA, 12)});
  const Case cases[] = {
      {"zstd -q -c --no-check words.txt", "Zstandard data"},
      {"zstd -q -c noise.bin", "Zstandard data"},
      {"cat picture.jpg", "JPEG image"},
  };
  for (const Case& c : cases) {
    const Bytes file =
        ToolOutput(c.command, {{"noise.bin", noise}, {"words.txt", words}, {"picture.jpg", jpeg}});
    SCOPED_TRACE(c.command);
    // The file must be longer than the head, or there would be nothing further to read.
    ASSERT_GT(file.size(), 4096u);
    // The callback hands back the first length bytes and whether the file goes on past them; this
    // is how the judge reads further.
    const ReadLongerHead longer = [&](std::size_t length) {
      return LongerHead{head_of(file, length), length < file.size()};
    };
    // Without the callback, the 4096-byte head alone is random-looking; with it, the same head is
    // recognised.
    EXPECT_EQ(judge_->Judge(head_of(file, 4096), true).recognition, Recognition::kRandomLooking);
    const ContentVerdict verdict = judge_->Judge(head_of(file, 4096), true, longer);
    EXPECT_EQ(verdict.recognition, Recognition::kRecognised);
    EXPECT_EQ(verdict.kind, c.kind);
  }
}

// A short signature followed by random bytes, or a tar header whose checksum
// is off by one, is not the format: its structure check turns it down.
TEST_F(ContentJudgeTest, ShortSignaturesNeedTheirStructure) {
  std::mt19937 gen(31);
  const Bytes gzip = ToolOutput("gzip -c letter.txt");
  const Bytes zstd = ToolOutput("zstd -q -c letter.txt");
  Bytes tar = ToolOutput("tar cf - letter.txt");
  ASSERT_GE(tar.size(), 512u);
  // The untouched archive must be recognised as a tar archive, so the turn-down below comes from
  // the flipped byte alone.
  ASSERT_EQ(judge_->Judge(tar, false).kind, "tar archive");
  tar[0] ^= 1;  // the name changes, the stored checksum does not
  EXPECT_EQ(judge_->Judge(tar, false).recognition, Recognition::kRandomLooking);
  // The signature's bytes from a real file, the rest random (with the bits
  // the signature fixes kept as it fixes them).
  const struct {
    const char* name;
    Bytes header;
    // masked_offset and clear_bits name the bits the signature requires to be zero. They are
    // cleared after the random tail is added, since for Zstandard that byte lies in the tail.
    std::size_t masked_offset;
    std::uint8_t clear_bits;
  } cases[] = {{"gzip", Bytes(gzip.begin(), gzip.begin() + 10), 3, 0xE0},
               {"Zstandard", Bytes(zstd.begin(), zstd.begin() + 4), 4, 0x08}};
  ASSERT_GE(gzip.size(), 10u);
  ASSERT_GE(zstd.size(), 4u);
  for (const auto& c : cases) {
    int passed = 0;
    // 2^14.3 trials: at the bound of 2^-12 about five would pass.
    for (int i = 0; i < 20000; ++i) {
      Bytes bytes = c.header;
      const Bytes tail = RandomBytes(gen, 4096 - bytes.size());
      bytes.insert(bytes.end(), tail.begin(), tail.end());
      bytes[c.masked_offset] &= static_cast<std::uint8_t>(~c.clear_bits);
      // Counts the buffers that any trusted signature accepts; none of the 20000 may pass.
      passed += MatchTrustedSignature(bytes) != nullptr;
    }
    EXPECT_EQ(passed, 0) << c.name;
  }
}

}  // namespace
}  // namespace encdec
