/*
 * Tests the file and text contract shared by every Cipher, using XorCipher, a small subclass whose
 * transform XORs each byte with one key byte, appends a marker byte 0xEE on encryption, drops the
 * last byte on decryption, and throws when fail is set. FileContract gives each test its own empty
 * temporary folder, plus helpers that write a file, read one back and list any names left over.
 * The tests check that a missing source raises an error naming the class word and operation and
 * touches nothing. They also check that destinations are replaced exactly, even in place or over a
 * longer file, that the output gets the source's permissions, and that failures leave the old
 * destination and no partial file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cipher/cipher.h"
#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/features.h"
#include "cipher/file_ops.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// A stand-in algorithm: XOR with the key's first byte, plus one marker byte
// on encryption so lengths change like a block cipher's. Fails on request.
class XorCipher final : public Cipher {
 public:
  void Key(const std::u16string& New_Value) override {
    // Keeps only the first byte of ToAnsi's result. at(0) throws std::out_of_range if that result
    // is empty. key_sets counts every call, so tests can tell whether a password was applied or
    // skipped.
    key_ = ToAnsi(New_Value, "password").at(0);
    ++key_sets;
  }
  // The returned word is the one the expected error messages below contain, such as "Error in
  // Skipjack EncryptFile procedure".
  std::string_view CipherWord() const override { return "Skipjack"; }

  int key_sets = 0;
  bool fail = false;

 protected:
  // Copies the whole object, so a clone keeps key_, key_sets and fail.
  std::unique_ptr<Cipher> Clone() const override { return std::make_unique<XorCipher>(*this); }
  void TransformBytes(Bytes& buffer, const std::u16string& password, Direction dir) override {
    // ApplyPassword runs before the failure check, so a password is applied even on calls that
    // then throw. Example: encrypting {1,2,3} gives {1^k,2^k,3^k,0xEE}. Decrypting those four
    // bytes XORs all of them and then pops the last, leaving {1,2,3}.
    ApplyPassword(password);
    if (fail) throw OwnError("Incorrect size descriptor in Skipjack decryption");
    for (auto& b : buffer) b ^= key_;
    if (dir == Direction::kEncrypt) {
      buffer.push_back(0xEE);
    } else if (!buffer.empty()) {
      buffer.pop_back();
    }
  }

 private:
  // Starts at 0, so an unkeyed object leaves bytes unchanged apart from the marker.
  std::uint8_t key_ = 0;
};

class FileContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel processes and tests out of each other's folders.
    // remove_all first clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("encdec-contract-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Restores the owner's rights on the folder itself before removing it, so remove_all can
    // delete its entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, const std::string& content) {
    fs::path p = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before p is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Names in the folder other than the ones given: leftovers such as temporary files.
  std::vector<std::string> Others(std::initializer_list<std::string> expected) {
    std::vector<std::string> extra;
    // Looks only at the folder's top level, so a file inside a subfolder is not reported.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        extra.push_back(name);
      }
    }
    return extra;
  }

  fs::path dir_;
  XorCipher cipher_;
};

// The first call sets the key once. The second call passes no password, so it must not key again
// and must give the same bytes as the first.
TEST(OptionalPassword, EmptyPasswordKeepsTheKeyAlreadySet) {
  XorCipher c;
  Bytes b = {1, 2, 3};
  c.EncryptByte(b, u"A");
  EXPECT_EQ(c.key_sets, 1);
  Bytes again = {1, 2, 3};
  c.EncryptByte(again);
  EXPECT_EQ(c.key_sets, 1);
  EXPECT_EQ(again, b);
}

TEST(TextWrapper, EveryByteValueComesBackThroughText) {
  XorCipher c;
  // All 256 byte values pass through FromAnsi. Encryption adds one marker byte, so the text grows
  // to 257 units and must decrypt back exactly.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::u16string text = FromAnsi(all);
  const std::u16string encrypted = c.EncryptString(text, u"k");
  EXPECT_EQ(encrypted.size(), 257u);
  EXPECT_EQ(c.DecryptString(encrypted, u"k"), text);
}

TEST(TextWrapper, RefusesTextOutsideTheCodePage) {
  XorCipher c;
  // U+0416 is outside the code page, and it is refused both in the text and in the password.
  EXPECT_THROW(c.EncryptString(u"\u0416", u"k"), Error);
  EXPECT_THROW(c.EncryptString(u"abc", u"\u0416\u0416"), Error);
}

// Neither operation may create or change a destination when the source is missing, and both use
// the error number kOwn.
TEST_F(FileContract, MissingSourceNamesTheClassAndOperationAndTouchesNothing) {
  const fs::path dest = Write("dest", "old");
  try {
    cipher_.EncryptFile(dir_ / "missing", dest, u"k");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), error_number::kOwn);
    EXPECT_EQ(e.Message(), "Error in Skipjack EncryptFile procedure (Source file does not exist).");
  }
  try {
    cipher_.DecryptFile(dir_ / "missing", dir_ / "new", u"k");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), "Error in Skipjack DecryptFile procedure (Source file does not exist).");
  }
  EXPECT_EQ(Read(dest), "old");
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(FileContract, RoundTripReplacesALongerDestinationExactly) {
  // "hello" is 5 bytes plus the marker, so the file must shrink from 1000 bytes to exactly 6, with
  // no temporary file left beside it.
  const fs::path src = Write("src", "hello");
  const fs::path dest = Write("dest", std::string(1000, 'x'));
  cipher_.EncryptFile(src, dest, u"k");
  EXPECT_EQ(fs::file_size(dest), 6u);
  cipher_.DecryptFile(dest, dir_ / "back", u"k");
  EXPECT_EQ(Read(dir_ / "back"), "hello");
  EXPECT_TRUE(Others({"src", "dest", "back"}).empty());
}

TEST_F(FileContract, SourceAndDestinationMayBeTheSameFile) {
  // Encrypting in place turns 7 bytes into 8, and decrypting in place restores the text.
  const fs::path f = Write("same", "content");
  cipher_.EncryptFile(f, f, u"k");
  EXPECT_EQ(fs::file_size(f), 8u);
  cipher_.DecryptFile(f, f, u"k");
  EXPECT_EQ(Read(f), "content");
}

TEST_F(FileContract, EmptySourceIsAnEmptyBuffer) {
  // A zero-length file still counts as an existing source. Its output is the marker byte alone.
  const fs::path src = Write("empty", "");
  EXPECT_TRUE(SourceExists(src));
  EXPECT_FALSE(SourceExists(dir_ / "nothing"));
  cipher_.EncryptFile(src, dir_ / "out", u"k");
  EXPECT_EQ(Read(dir_ / "out"), "\xEE");
}

TEST_F(FileContract, OutputTakesTheSourcePermissions) {
  const fs::path src = Write("src", "abc");
  // The source gets owner read/write and group read, and the new output must carry exactly those
  // bits.
  fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  cipher_.EncryptFile(src, dir_ / "out", u"k");
  EXPECT_EQ(fs::status(dir_ / "out").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileContract, FailuresLeaveTheOldDestinationAndNoTemporaryFile) {
  // fail makes the transform throw after the source was read, so any partial output must be
  // discarded and dest must keep "old".
  const fs::path src = Write("src", "abc");
  const fs::path dest = Write("dest", "old");
  cipher_.fail = true;
  EXPECT_THROW(cipher_.DecryptFile(src, dest, u"k"), Error);
  EXPECT_EQ(Read(dest), "old");
  EXPECT_TRUE(Others({"src", "dest"}).empty());

  cipher_.fail = false;
  fs::permissions(dest, fs::perms::owner_read);  // read-only: never replaced
  EXPECT_THROW(cipher_.EncryptFile(src, dest, u"k"), Error);
  EXPECT_EQ(Read(dest), "old");
  fs::create_directory(dir_ / "folder");
  // A folder as destination, a folder as source and a destination whose parent folder does not
  // exist must each throw. None of them may leave a temporary file.
  EXPECT_THROW(cipher_.EncryptFile(src, dir_ / "folder", u"k"), Error);
  EXPECT_THROW(cipher_.EncryptFile(dir_ / "folder", dir_ / "out", u"k"), Error);
  EXPECT_THROW(cipher_.EncryptFile(src, dir_ / "no-such-folder" / "out", u"k"), Error);
  EXPECT_TRUE(Others({"src", "dest", "folder"}).empty());
}

TEST_F(FileContract, UncommittedReplacementLeavesNothingBehind) {
  {
    // While the object lives, the data sits in a temporary file whose name holds
    // kPartialFileMarker. Leaving the scope without committing must delete it and never create
    // dest.
    ReplacingFile out(dir_ / "dest", fs::perms::owner_read | fs::perms::owner_write);
    out.Write(Bytes{1, 2, 3});
    EXPECT_NE(out.TempPath().filename().string().find(kPartialFileMarker), std::string::npos);
    EXPECT_TRUE(fs::exists(out.TempPath()));
  }
  EXPECT_FALSE(fs::exists(dir_ / "dest"));
  EXPECT_TRUE(Others({}).empty());
}

}  // namespace
}  // namespace encdec
