/*
 * Runs IdentifyFile end to end: an Identifier built from a password's forms reads a sample of a
 * file on disk, and Describe turns what fits into an algorithm name, names joined by "or", or
 * "unknown". The fixture writes each input under a neutral name in a fresh folder and keeps one
 * Identifier per password. Inputs include fixtures encrypted by every registered algorithm, random
 * bytes, and block containers one byte or one block off. Others are a file built to fit two
 * formats, sparse 300 MiB files read only at head and tail, and age headers caught by the optional
 * head check. The tests also check ReadFileSample's error messages and how SampleOf splits a
 * buffer.
 */
#include "identify/identify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "ciphers/tea/tea.h"
#include "contract/words.h"
#include "error/error.h"
#include "identify/plain_text.h"
#include "io/file_sample.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// Every file is encrypted and identified under this password unless a test says otherwise.
const std::u16string kPassword = u"correct horse";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An empty fixture is reported as a failure, since a missing file also reads as empty.
Bytes Fixture(const std::string& name) {
  Bytes bytes = ReadBytes(fs::path(IDENTIFY_DATA) / name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// Encrypts the copy in place with the algorithm registered under item, using the password turned
// into bytes by PasswordBytes.
Bytes Encrypted(std::string_view item, std::u16string_view password, Bytes bytes) {
  FindAlgorithm(item)->create()->EncryptByte(bytes, PasswordBytes(password));
  return bytes;
}

Bytes RandomBytes(std::mt19937& gen, std::size_t n) {
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// Block formats are recognised by their container rather than by what they hold, so their evidence
// is "block container".
bool IsBlockFormat(std::string_view item) {
  return FindAlgorithm(item)->create()->HasContainer();
}

// The bytes read through system calls so far by this process.
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Files under neutral names in a folder of their own; one identifier per
// password, as a caller working through many files would keep.
class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder it created.
    std::string pattern = (fs::temp_directory_path() / "encdec-identify-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const Bytes& bytes) {
    // Names files file1, file2 and so on, so no earlier path is overwritten within a test.
    const fs::path path = dir_ / ("file" + std::to_string(++files_));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Builds an Identifier the first time a password is used and reuses it afterwards, so the
  // returned reference stays valid for the whole test.
  const Identifier& Under(std::u16string_view password) {
    auto found = identifiers_.find(std::u16string(password));
    if (found == identifiers_.end()) {
      found = identifiers_.emplace(password, std::make_unique<Identifier>(PasswordForms(password)))
                  .first;
    }
    return *found->second;
  }

  std::string AnswerFor(const Bytes& bytes, std::u16string_view password = kPassword) {
    return Describe(IdentifyFile(Under(password), Write(bytes)));
  }

  fs::path dir_;
  int files_ = 0;
  std::map<std::u16string, std::unique_ptr<Identifier>> identifiers_;
};

struct ContentCase {
  const char* fixture;
  const char* stream_evidence;  // what RC4 and Crypto API recognise
};

TEST_F(IdentifyTest, EveryAlgorithmIsToldFromItsFiles) {
  const ContentCase contents[] = {
      {"letter.txt", "text"}, {"picture.png", "image/png"}, {"archive.zip", "application/zip"}};
  for (const ContentCase& content : contents) {
    for (const Algorithm& algorithm : Algorithms()) {
      SCOPED_TRACE(std::string(algorithm.item) + " " + content.fixture);
      const Identification found = IdentifyFile(
          Under(kPassword), Write(Encrypted(algorithm.item, kPassword, Fixture(content.fixture))));
      ASSERT_EQ(Describe(found), algorithm.item);
      EXPECT_TRUE(found.Certain());
      // Block formats must report "block container"; the stream ciphers must report what they
      // found in the decrypted content.
      EXPECT_EQ(found.fits[0].evidence,
                IsBlockFormat(algorithm.item) ? "block container" : content.stream_evidence);
    }
  }
}

TEST_F(IdentifyTest, WindowsTextIsToldToo) {
  const Bytes letter = Fixture("letter.txt");
  // The letter in the ANSI code page. It must differ from the UTF-8 bytes, so the stream ciphers
  // are shown to be told from non-UTF-8 text.
  const Bytes windows = ToAnsi(Utf8ToUtf16(std::string(letter.begin(), letter.end())));
  ASSERT_NE(windows, letter);
  EXPECT_EQ(AnswerFor(Encrypted("RC4", kPassword, windows)), "RC4");
  EXPECT_EQ(AnswerFor(Encrypted("Crypto API", kPassword, windows)), "Crypto API");
}

TEST_F(IdentifyTest, AWrongPasswordNamesNothing) {
  for (const char* fixture : {"letter.txt", "picture.png", "archive.zip"}) {
    for (const Algorithm& algorithm : Algorithms()) {
      SCOPED_TRACE(std::string(algorithm.item) + " " + fixture);
      const Bytes file = Encrypted(algorithm.item, kPassword, Fixture(fixture));
      // Decryption under the wrong password must make sense for no algorithm.
      EXPECT_EQ(AnswerFor(file, u"wrong horse battery"), "unknown");
    }
  }
}

TEST_F(IdentifyTest, RandomContentIsUnknown) {
  std::mt19937 gen(14);
  // Random content stays unknown whether stored as it is or through either stream cipher.
  for (const std::size_t size : {48, 100, 333, 4096, 10000}) {
    SCOPED_TRACE(size);
    const Bytes content = RandomBytes(gen, size);
    EXPECT_EQ(AnswerFor(content), "unknown");
    EXPECT_EQ(AnswerFor(Encrypted("RC4", kPassword, content)), "unknown");
    EXPECT_EQ(AnswerFor(Encrypted("Crypto API", kPassword, content)), "unknown");
  }
}

// Up to 40 bytes, a stream cipher's output is never taken as shown: the
// stream ciphers whose decryption reads as text are named as too short to
// judge (the right one among them), and none is certain.
TEST_F(IdentifyTest, ShortFilesGetNoNameTheirBytesCannotSupport) {
  const Bytes letter = Fixture("letter.txt");
  std::mt19937 gen(40);
  // Every fit of a short file must carry kTooShortToJudge, and none may be certain.
  const auto too_short = [&](const Bytes& bytes) {
    const Identification found = IdentifyFile(Under(kPassword), Write(bytes));
    EXPECT_FALSE(found.Certain());
    for (const AlgorithmFit& fit : found.fits) EXPECT_EQ(fit.evidence, kTooShortToJudge);
    return Describe(found);
  };
  for (std::size_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const Bytes text(letter.begin(), letter.begin() + static_cast<std::ptrdiff_t>(n));
    // The premise: at this length, random bytes pass as text too often for the text check to
    // count.
    ASSERT_GT(RandomTextChance(n), kTextChanceLimit);
    for (const char* item : {"RC4", "Crypto API"}) {
      const std::string answer = too_short(Encrypted(item, kPassword, text));
      EXPECT_TRUE(answer == item || answer == "Crypto API or RC4") << answer;
    }
    // Random buffers of the same length must also stay uncertain.
    for (int i = 0; i < 20; ++i) too_short(RandomBytes(gen, n));
    // Block containers are still named at these lengths, for plaintexts of up to 28 bytes.
    if (n + 12 <= 40) {
      for (const Algorithm& algorithm : Algorithms()) {
        if (IsBlockFormat(algorithm.item)) {
          EXPECT_EQ(AnswerFor(Encrypted(algorithm.item, kPassword, text)), algorithm.item);
        }
      }
    }
  }
  // At 100 bytes the text is long enough for RC4 to be named outright.
  EXPECT_EQ(AnswerFor(Encrypted("RC4", kPassword, Bytes(letter.begin(), letter.begin() + 100))),
            "RC4");
}

TEST_F(IdentifyTest, ABlockFileOfAnotherLengthIsNotItsFormat) {
  const Bytes letter = Fixture("letter.txt");
  for (const Algorithm& algorithm : Algorithms()) {
    if (!IsBlockFormat(algorithm.item)) continue;
    SCOPED_TRACE(algorithm.item);
    const Bytes file = Encrypted(algorithm.item, kPassword, letter);
    // Every block format's file, cut or extended by one byte or by one 8-byte block of zeros, must
    // no longer fit its format.
    const Bytes cut_by_a_byte(file.begin(), file.end() - 1);
    const Bytes cut_by_a_block(file.begin(), file.end() - 8);
    Bytes one_more_byte = file, one_more_block = file;
    one_more_byte.push_back(0);
    one_more_block.resize(file.size() + 8);
    for (const Bytes& changed : {cut_by_a_byte, cut_by_a_block, one_more_byte, one_more_block}) {
      EXPECT_EQ(AnswerFor(changed), "unknown") << changed.size();
    }
  }
}

// Built by make_two_fit: 24 bytes whose first and last blocks make a
// container under both TEA and Blowfish with the password "two fit".
TEST_F(IdentifyTest, AFileThatFitsTwoFormatsNamesBoth) {
  // Under "two fit" both formats fit and neither is certain; under the default password the same
  // file fits nothing.
  const Identification found =
      IdentifyFile(Under(u"two fit"), fs::path(IDENTIFY_DATA) / "two_fit.bin");
  EXPECT_EQ(Describe(found), "BlowFish or Tea");
  EXPECT_FALSE(found.Certain());
  EXPECT_EQ(AnswerFor(Fixture("two_fit.bin")), "unknown");
}

// A sparse file: only the bytes the probe needs are written.
void WriteSparse(const fs::path& path, std::uint64_t size, const Bytes& head, const Bytes& tail) {
  // ftruncate sets the length without writing, so the gap reads back as zeros. The head goes at
  // offset 0, and the tail ends exactly at size.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// The first two and the last stored blocks of a TEA container of size bytes
// whose other stored blocks are all zero.
std::pair<Bytes, Bytes> TeaContainerEnds(std::uint64_t size) {
  // Builds the stored ends by hand with TEA in chained mode: each plaintext block is XORed with
  // the previous ciphertext block before encryption, the first with nothing. The header holds two
  // fixed little-endian words and then size - 16, which is 314572784 for 300 MiB; the cipher
  // itself works on big-endian words. The last block follows a stored block of zeros, so chaining
  // leaves its plaintext unchanged.
  Tea tea;
  tea.Key(PasswordBytes(kPassword));
  Bytes head(16), last(8);
  StoreLE32(head.data(), 0x12345678);
  StoreLE32(head.data() + 4, 0x7EDCBA98);
  StoreLE32(head.data() + 8, static_cast<std::uint32_t>(size - 16));  // 4 bytes of fill
  std::fill(head.begin() + 12, head.end(), 'a');
  std::fill(last.begin(), last.begin() + 4, 'z');
  std::uint32_t left = LoadBE32(&head[0]), right = LoadBE32(&head[4]);
  tea.EncryptBlock(left, right);
  StoreBE32(&head[0], left);
  StoreBE32(&head[4], right);
  left ^= LoadBE32(&head[8]);
  right ^= LoadBE32(&head[12]);
  tea.EncryptBlock(left, right);
  StoreBE32(&head[8], left);
  StoreBE32(&head[12], right);
  left = LoadBE32(&last[0]);  // chained to a zero block
  right = LoadBE32(&last[4]);
  tea.EncryptBlock(left, right);
  StoreBE32(&last[0], left);
  StoreBE32(&last[4], right);
  return {head, last};
}

TEST_F(IdentifyTest, AHugeFileIsToldFromItsHeadAndTail) {
  constexpr std::uint64_t kSize = std::uint64_t{300} << 20;
  const Identifier& identifier = Under(kPassword);
  const auto [head, last] = TeaContainerEnds(kSize);
  const fs::path tea_file = dir_ / "tea";
  WriteSparse(tea_file, kSize, head, last);

  Bytes text;
  const Bytes letter = Fixture("letter.txt");
  while (text.size() < kProbeHeadSize) text.insert(text.end(), letter.begin(), letter.end());
  const fs::path rc4_file = dir_ / "rc4";
  // The RC4 file's head is the letter repeated to at least kProbeHeadSize bytes and then
  // encrypted; its tail is 16 zero bytes.
  WriteSparse(rc4_file, kSize, Encrypted("RC4", kPassword, text), Bytes(16));

  // A first round loads what the text decoders load from disk (iconv's
  // modules) on first use: only the second round's reading is the files'.
  EXPECT_EQ(Describe(IdentifyFile(identifier, rc4_file)), "RC4");
  const std::uint64_t before = BytesReadSoFar();
  EXPECT_EQ(Describe(IdentifyFile(identifier, tea_file)), "Tea");
  EXPECT_EQ(Describe(IdentifyFile(identifier, rc4_file)), "RC4");
  // Two samples, and the reading of the counter itself (about 100 bytes).
  EXPECT_LE(BytesReadSoFar() - before, 2 * (kProbeHeadSize + kProbeTailSize) + 1024);
}

TEST_F(IdentifyTest, TheAgeCheckSeesTheHeadAndWins) {
  const std::string start = "age-encryption.org/v1\n-> X25519 abc\n";
  std::size_t seen = 0;
  // The head check records how many bytes it was given and accepts any file starting with the age
  // header line.
  const Identifier identifier(PasswordForms(kPassword), [&](std::span<const std::uint8_t> head) {
    seen = head.size();
    return std::string_view(reinterpret_cast<const char*>(head.data()), head.size())
        .starts_with("age-encryption.org/v1\n");
  });
  Bytes age(start.begin(), start.end());
  // Pads the file to 5000 bytes so that the check is handed a full head of kProbeHeadSize bytes.
  age.resize(5000, 0xA5);
  const Identification found = IdentifyFile(identifier, Write(age));
  EXPECT_EQ(Describe(found), "age");
  EXPECT_TRUE(found.Certain());
  EXPECT_EQ(seen, kProbeHeadSize);
  // Encrypted with TEA, the header is gone from the head, so the check declines and the container
  // is named instead.
  EXPECT_EQ(Describe(IdentifyFile(identifier, Write(Encrypted("Tea", kPassword, age)))), "Tea");
}

// No legacy file can have been written under a password the code page cannot
// carry; age takes any, so such a password still tells age files.
TEST_F(IdentifyTest, APasswordOutsideTheCodePageTellsAgeFilesOnly) {
  const Identifier identifier(PasswordForms(u"\u041F\u0430\u0440\u043E\u043B\u044C \U0001F642"),
                              [](std::span<const std::uint8_t> head) {
                                return std::string_view(reinterpret_cast<const char*>(head.data()),
                                                        head.size())
                                    .starts_with("age-encryption.org/v1\n");
                              });
  const std::string start = "age-encryption.org/v1\n-> scrypt abc 18\n";
  EXPECT_EQ(Describe(IdentifyFile(identifier, Write(Bytes(start.begin(), start.end())))), "age");
  // The age header is named even though the password has no legacy form. The plain letter, named
  // RC4 under the empty password, names nothing here.
  EXPECT_EQ(Describe(IdentifyFile(identifier, Write(Fixture("letter.txt")))), "unknown");
}

// The empty password keeps every algorithm's initial key, as when encrypting:
// RC4 then leaves the bytes as they are.
TEST_F(IdentifyTest, TheEmptyPasswordIsNoPassword) {
  const Bytes letter = Fixture("letter.txt");
  EXPECT_EQ(AnswerFor(letter, u""), "RC4");
  // DES and Crypto API files written under the empty password are named under it too.
  EXPECT_EQ(AnswerFor(Encrypted("DES", u"", letter), u""), "DES");
  EXPECT_EQ(AnswerFor(Encrypted("Crypto API", u"", letter), u""), "Crypto API");
}

TEST_F(IdentifyTest, ErrorsSayWhatWentWrong) {
  try {
    // ReadFileSample throws an Error whose message carries the system's reason; a missing file
    // gives both "Cannot open" and the "No such file" text.
    ReadFileSample(dir_ / "missing");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find("Cannot open"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("No such file"), std::string::npos) << e.Message();
  }
  try {
    // A folder is refused as not a regular file.
    ReadFileSample(dir_);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find("not a regular file"), std::string::npos) << e.Message();
  }
}

TEST(IdentifySample, HoldsTheHeadTheTailAndTheLength) {
  Bytes bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const FileSample sample = SampleOf(bytes);
  EXPECT_EQ(sample.size, 5000u);
  EXPECT_EQ(sample.head, Bytes(bytes.begin(), bytes.begin() + kProbeHeadSize));
  EXPECT_EQ(sample.tail, Bytes(bytes.end() - kProbeTailSize, bytes.end()));
  // A 10-byte buffer, shorter than either part, gives the whole 10 bytes as both head and tail.
  const FileSample short_sample = SampleOf(std::span(bytes).first(10));
  EXPECT_EQ(short_sample.head.size(), 10u);
  EXPECT_EQ(short_sample.tail.size(), 10u);
}

}  // namespace
}  // namespace encdec
