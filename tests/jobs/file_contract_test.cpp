/*
 * Tests the Cipher contract and the file-job engine with XorCipher, which keys itself from the
 * password's first byte, XORs every byte with it, and adds or drops one 0xEE byte. kXor registers
 * that class as a block-container algorithm built by MakeXor; because the engine makes its own
 * instances, a failure is requested through the global xor_fails, which MakeXor copies into each
 * new cipher. The FileContract fixture gives each test a sandbox folder plus helpers to write,
 * read, list leftovers and run named file jobs. The tests cover optional passwords, the text
 * wrapper, missing sources, replacement, in-place jobs, empty files, permissions, cleanup after
 * failures and unnamed results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "error/error.h"
#include "io/destination.h"
#include "io/files.h"
#include "jobs/job.h"
#include "testing/errors.h"
#include "testing/sandbox.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// A stand-in algorithm: XOR with the key's first byte, plus one marker byte
// on encryption so lengths change like a block cipher's. Fails on request.
class XorCipher final : public Cipher {
 public:
  // The messages checked below carry this word, not the algorithm's item "Xor".
  std::string_view CipherWord() const override { return "Skipjack"; }

  // Counts MakeKey calls, so a test can tell whether a call without a password set the key again.
  int key_sets = 0;
  bool fail = false;

 protected:
  void MakeKey(PasswordView password) override {
    key_ = password[0];
    ++key_sets;
  }
  // The copy keeps key_, fail and key_sets.
  std::unique_ptr<Cipher> Clone() const override { return std::make_unique<XorCipher>(*this); }
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override {
    // The key is applied before the failure check, so a failing cipher still counts a key set.
    ApplyPassword(password);
    if (fail) throw OwnError("Incorrect size descriptor in Skipjack decryption");
    for (auto& b : buffer) b ^= key_;
    // Encryption adds one byte: "hello" (5) becomes 6 bytes and "content" (7) becomes 8.
    // Decryption drops the last byte, and an empty buffer stays empty.
    if (dir == Direction::kEncrypt) {
      buffer.push_back(0xEE);
    } else if (!buffer.empty()) {
      buffer.pop_back();
    }
  }

 private:
  std::uint8_t key_ = 0;
};

// Whether the XorCipher objects made for the next jobs fail.
bool xor_fails = false;

// xor_fails is read when the cipher is made, so changing it affects only jobs started afterwards.
std::unique_ptr<Cipher> MakeXor() {
  auto cipher = std::make_unique<XorCipher>();
  cipher->fail = xor_fails;
  return cipher;
}

// This is the algorithm every fixture job is planned with.
constexpr Algorithm kXor{"Xor", StoredForm::kBlockContainer, false, 0, &MakeXor};

class FileContract : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = box_.Root();
    // Resetting xor_fails keeps a failing case from leaking into the next test.
    xor_fails = false;
  }

  fs::path Write(const std::string& name, const std::string& content) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Names in the folder other than the ones given: leftovers such as temporary files.
  std::vector<std::string> Others(std::initializer_list<std::string> expected) {
    // Collects every entry of the sandbox folder whose name is not listed, such as a temporary
    // file left behind.
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        extra.push_back(name);
      }
    }
    return extra;
  }

  // A file job through the engine, its destination named, with the stand-in algorithm.
  void Run(Direction direction, const fs::path& source, const fs::path& dest) {
    // The key becomes 'k', the first byte of the password.
    const PasswordForms password(u"k");
    JobSettings settings;
    settings.password = &password;
    // The plan uses the destination as given, so no name is derived from the source.
    RunJob(PlanFileJob(direction, &kXor, source, dest), settings);
  }
  void Encrypt(const fs::path& source, const fs::path& dest) {
    Run(Direction::kEncrypt, source, dest);
  }
  void Decrypt(const fs::path& source, const fs::path& dest) {
    Run(Direction::kDecrypt, source, dest);
  }

  testing::Sandbox box_;
  fs::path dir_;
};

TEST(OptionalPassword, EmptyPasswordKeepsTheKeyAlreadySet) {
  XorCipher c;
  Bytes b = {1, 2, 3};
  c.EncryptByte(b, PasswordBytes(u"A"));
  EXPECT_EQ(c.key_sets, 1);
  Bytes again = {1, 2, 3};
  // Without a password the key 'A' from the first call is reused, so the output matches and
  // key_sets stays 1.
  c.EncryptByte(again);
  EXPECT_EQ(c.key_sets, 1);
  EXPECT_EQ(again, b);
}

TEST(TextWrapper, EveryByteValueComesBackThroughText) {
  XorCipher c;
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // FromAnsi gives one character per byte, so 256 bytes become 256 characters and the marker makes
  // 257 after encryption.
  const std::u16string text = FromAnsi(all);
  const std::u16string encrypted = EncryptString(c, text, u"k");
  EXPECT_EQ(encrypted.size(), 257u);
  EXPECT_EQ(DecryptString(c, encrypted, u"k"), text);
}

TEST(TextWrapper, RefusesTextOutsideTheCodePage) {
  XorCipher c;
  // U+0416 is refused both as text and as a password.
  EXPECT_THROW(EncryptString(c, u"\u0416", u"k"), Error);
  EXPECT_THROW(EncryptString(c, u"abc", u"\u0416\u0416"), Error);
}

TEST_F(FileContract, MissingSourceNamesTheClassAndOperationAndTouchesNothing) {
  const fs::path dest = Write("dest", "old");
  const testing::RaisedError raised = testing::ErrorOf([&] { Encrypt(dir_ / "missing", dest); });
  EXPECT_EQ(raised.number, error_number::kOwn);
  // A missing source is reported with the class word and the procedure name in the message.
  EXPECT_EQ(raised.message,
            "Error in Skipjack EncryptFile procedure (Source file does not exist).");
  const testing::RaisedError raised2 =
      testing::ErrorOf([&] { Decrypt(dir_ / "missing", dir_ / "new"); });
  EXPECT_EQ(raised2.message,
            "Error in Skipjack DecryptFile procedure (Source file does not exist).");
  // Neither the existing destination nor a new file was touched.
  EXPECT_EQ(Read(dest), "old");
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(FileContract, RoundTripReplacesALongerDestinationExactly) {
  const fs::path src = Write("src", "hello");
  const fs::path dest = Write("dest", std::string(1000, 'x'));
  Encrypt(src, dest);
  // The 1000-byte destination is replaced, not overwritten from the start, so exactly the 6 new
  // bytes remain.
  EXPECT_EQ(fs::file_size(dest), 6u);
  Decrypt(dest, dir_ / "back");
  EXPECT_EQ(Read(dir_ / "back"), "hello");
  EXPECT_TRUE(Others({"src", "dest", "back"}).empty());
}

TEST_F(FileContract, SourceAndDestinationMayBeTheSameFile) {
  const fs::path f = Write("same", "content");
  Encrypt(f, f);
  // "content" (7 bytes) plus the marker is 8.
  EXPECT_EQ(fs::file_size(f), 8u);
  Decrypt(f, f);
  EXPECT_EQ(Read(f), "content");
}

TEST_F(FileContract, EmptySourceIsAnEmptyBuffer) {
  const fs::path src = Write("empty", "");
  EXPECT_TRUE(SourceExists(src));
  EXPECT_FALSE(SourceExists(dir_ / "nothing"));
  Encrypt(src, dir_ / "out");
  // XOR of an empty buffer is empty, so only the 0xEE marker is written.
  EXPECT_EQ(Read(dir_ / "out"), "\xEE");
}

TEST_F(FileContract, OutputTakesTheSourcePermissions) {
  const fs::path src = Write("src", "abc");
  // The source's mode is set to 0640 before the job runs.
  fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Encrypt(src, dir_ / "out");
  EXPECT_EQ(fs::status(dir_ / "out").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileContract, FailuresLeaveTheOldDestinationAndNoTemporaryFile) {
  const fs::path src = Write("src", "abc");
  const fs::path dest = Write("dest", "old");
  xor_fails = true;
  EXPECT_THROW(Decrypt(src, dest), Error);
  EXPECT_EQ(Read(dest), "old");
  EXPECT_TRUE(Others({"src", "dest"}).empty());

  xor_fails = false;
  fs::permissions(dest, fs::perms::owner_read);  // read-only: never replaced
  EXPECT_THROW(Encrypt(src, dest), Error);
  EXPECT_EQ(Read(dest), "old");
  fs::create_directory(dir_ / "folder");
  // A folder is refused as destination, as source, and inside a folder that does not exist.
  EXPECT_THROW(Encrypt(src, dir_ / "folder"), Error);
  EXPECT_THROW(Encrypt(dir_ / "folder", dir_ / "out"), Error);
  EXPECT_THROW(Encrypt(src, dir_ / "no-such-folder" / "out"), Error);
  EXPECT_TRUE(Others({"src", "dest", "folder"}).empty());
}

TEST_F(FileContract, AResultHasNoNameUntilItIsCommitted) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed file");
    // The first pass forces named temporary files, the second unnamed ones; the switch is reset
    // after the loop.
    Destination::UseNamedTemporaries(named);
    {
      Destination out(dir_ / "dest", 0600);
      out.Write(Bytes{1, 2, 3});
      // Where the system has unnamed files, nothing at all shows meanwhile;
      // elsewhere one short hidden name.
      EXPECT_EQ(testing::PartialFiles(dir_).size(), named ? 1u : 0u);
      EXPECT_FALSE(fs::exists(dir_ / "dest"));
    }
    // Leaving the scope without Commit removes the partial result, whichever kind it was.
    EXPECT_TRUE(Others({}).empty());
    {
      Destination out(dir_ / "dest", 0600);
      out.Write(Bytes{1, 2, 3});
      out.Commit();
    }
    EXPECT_EQ(Read(dir_ / "dest"), std::string("\x01\x02\x03"));
    EXPECT_TRUE(Others({"dest"}).empty());
    fs::remove(dir_ / "dest");
  }
  Destination::UseNamedTemporaries(false);
}

}  // namespace
}  // namespace encdec
