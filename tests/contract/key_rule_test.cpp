/*
 * Checks when a Cipher calls MakeKey. RecordingCipher stores every password that reaches MakeKey
 * in `made`, so each test keys it and compares that list with the expected one. The three tests
 * cover how passwords are counted and compared to the one in force, what happens when the password
 * argument is left empty, and how a MakeKey that throws leaves the key.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contract/cipher.h"
#include "error/error.h"

namespace encdec {
namespace {

// Records the passwords it is keyed with; counts four bytes of a password.
// Fails on request, after putting back a new object's key when told to.
class RecordingCipher final : public Cipher {
 public:
  // Only the first four bytes count, so "abcdefg" is recorded as "abcd" and passwords that differ
  // only after the fourth byte are the same key.
  std::size_t PasswordLimit() const override { return 4; }
  std::string_view CipherWord() const override { return "Recording"; }

  std::vector<std::string> made;
  bool fail = false;
  bool reset_on_failure = false;

 protected:
  // The copy carries `made` and both flags, so a clone records on its own list from that point.
  std::unique_ptr<Cipher> Clone() const override {
    return std::make_unique<RecordingCipher>(*this);
  }
  void MakeKey(PasswordView password) override {
    if (fail) {
      // KeyWasReset before the throw tells the base class that the object now holds a new object's
      // key rather than the old password's.
      if (reset_on_failure) KeyWasReset();
      throw OwnError("refused");
    }
    made.emplace_back(password.begin(), password.end());
  }
  // Passing the call's password to ApplyPassword puts it under the same rule as Key, which is why
  // EncryptByte with "key" shows up in `made`.
  void TransformBytes(Bytes&, PasswordView password, Direction) override {
    ApplyPassword(password);
  }
};

// The view points into `text` without copying, so `text` must stay alive while the view is used.
PasswordView View(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// In "another tail past the limit", all three passwords cut to "abcd", so only the first call
// reaches MakeKey. In "the empty password of a new object", "" matches the fresh object's key, so
// nothing is made.
TEST(KeyRule, OnlyANewCountedPasswordMakesAKey) {
  struct Case {
    const char* name;
    std::vector<std::string> keyed;
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {"the empty password of a new object", {""}, {}},
      {"a password cut to the limit", {"abcdefg"}, {"abcd"}},
      {"the same password again", {"abc", "abc"}, {"abc"}},
      {"another tail past the limit", {"abcdXY", "abcdZ", "abcd"}, {"abcd"}},
      {"a change within the limit", {"abcdXY", "abcXY"}, {"abcd", "abcX"}},
      {"back to the empty password", {"ab", ""}, {"ab", ""}},
  };
  for (const Case& c : cases) {
    RecordingCipher cipher;
    for (const std::string& password : c.keyed) cipher.Key(View(password));
    EXPECT_EQ(cipher.made, c.made) << c.name;
  }
}

// Only the EncryptByte call names a password. DecryptByte and EncryptStream called without one
// keep "key" and make no second key.
TEST(KeyRule, AnEmptyPasswordArgumentKeepsTheKey) {
  RecordingCipher cipher;
  Bytes buffer = {1, 2, 3};
  cipher.EncryptByte(buffer, View("key"));
  cipher.DecryptByte(buffer);
  cipher.EncryptStream(3);
  EXPECT_EQ(cipher.made, std::vector<std::string>{"key"});
}

TEST(KeyRule, AFailedKeyKeepsTheOldPasswordUnlessItWasReset) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset to a new object's key" : "key kept");
    RecordingCipher cipher;
    cipher.Key(View("old"));
    cipher.fail = true;
    cipher.reset_on_failure = reset;
    EXPECT_THROW(cipher.Key(View("new")), Error);
    cipher.fail = false;
    cipher.Key(View("old"));  // in force only when nothing was reset
    cipher.Key(View(""));     // in force only after the reset
    const std::vector<std::string> kept = {"old", ""};
    const std::vector<std::string> after_reset = {"old", "old", ""};
    // Without a reset, "old" still counts after the failure, so keying "old" again makes nothing
    // and only "" is added. After a reset, both later calls reach MakeKey.
    EXPECT_EQ(cipher.made, reset ? after_reset : kept);
  }
}

}  // namespace
}  // namespace encdec
