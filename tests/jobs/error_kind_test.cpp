/*
 * Checks that failures raised across the program are classified by KindOf into ErrorKind values,
 * and that the cause hint depends on that kind and the direction only. KindRaisedBy turns each
 * call into a kind, so a case compares with EXPECT_EQ, and a call that raises nothing yields
 * kOther and fails any other expectation. The first test damages sealed data for each
 * block-container algorithm, the second tries file and text operations that cannot proceed, and
 * the third feeds errors with and without the decryption kind to LikelyCause and DescribeFailure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ciphers/registry.h"
#include "error/error.h"
#include "io/destination.h"
#include "io/files.h"
#include "jobs/batch.h"
#include "testing/sandbox.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// The kind of what the call raised; kOther when it returns normally, so that
// an expectation of another kind fails visibly.
ErrorKind KindRaisedBy(const std::function<void()>& call) {
  // Only std::exception is caught; anything else thrown escapes and fails the test.
  try {
    call();
  } catch (const std::exception& e) {
    return KindOf(e);
  }
  return ErrorKind::kOther;
}

Bytes Sealed(const Algorithm& algorithm, std::size_t size) {
  // 100 bytes of 0x5A, encrypted in place with the password "right" by a fresh instance.
  Bytes buffer(size, 0x5A);
  algorithm.create()->EncryptByte(buffer, PasswordBytes(u"right"));
  return buffer;
}

TEST(ErrorKind, StoredDataThatDoesNotDecryptSoundlyIsWrongKeyOrDamaged) {
  for (const Algorithm& algorithm : Algorithms()) {
    if (!algorithm.IsBlockContainer()) continue;  // nothing in the others to check
    SCOPED_TRACE(algorithm.item);
    const Bytes sealed = Sealed(algorithm, 100);
    // Each call captures a copy of the buffer and is mutable, so decrypting in place never alters
    // sealed, which is reused across the checks.
    const auto decrypt = [&algorithm](Bytes buffer, std::u16string_view password) {
      return [buffer, password, &algorithm]() mutable {
        algorithm.create()->DecryptByte(buffer, PasswordBytes(password));
      };
    };
    // The right data with the wrong password.
    EXPECT_EQ(KindRaisedBy(decrypt(sealed, u"wrong")), ErrorKind::kWrongKeyOrDamaged);
    // The right password with the last 3 stored bytes cut off.
    EXPECT_EQ(KindRaisedBy(decrypt(Bytes(sealed.begin(), sealed.end() - 3), u"right")),
              ErrorKind::kWrongKeyOrDamaged);
    // Eight zero bytes, which were never sealed.
    EXPECT_EQ(KindRaisedBy(decrypt(Bytes(8), u"right")), ErrorKind::kWrongKeyOrDamaged);
    // DecryptStream with 20 and no data set up beforehand must also report this kind.
    EXPECT_EQ(KindRaisedBy([&] { algorithm.create()->DecryptStream(20); }),
              ErrorKind::kWrongKeyOrDamaged);
  }
}

TEST(ErrorKind, FilesThatCannotBeUsedSayWhy) {
  testing::Sandbox box;
  const fs::path file = box.Write("file", "content");
  const fs::path folder = box.Folder("folder");
  const fs::path read_only = box.Write("read-only", "old", fs::perms::owner_read);
  fs::create_symlink(file, box.Root() / "link");
  struct Case {
    const char* name;
    std::function<void()> call;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"missing source", [&] { SourceFile(box.Root() / "missing"); }, ErrorKind::kNotFound},
      {"source in a missing folder", [&] { SourceFile(box.Root() / "none" / "file"); },
       ErrorKind::kNotFound},
      {"folder as source", [&] { SourceFile{folder}; }, ErrorKind::kNotRegularFile},
      {"folder as destination", [&] { Destination(folder, 0600); }, ErrorKind::kNotRegularFile},
      {"existing destination kept", [&] { Destination(file, 0600, Destination::Existing::kKeep); },
       ErrorKind::kRefused},
      {"read-only destination", [&] { Destination(read_only, 0600); }, ErrorKind::kRefused},
      {"link at a made name",
       [&] {
         // The link points at an existing file, and Naming::kByRule is used here; this combination
         // must be refused rather than followed.
         Destination(box.Root() / "link", 0600, Destination::Existing::kReplace,
                     Destination::Naming::kByRule);
       },
       ErrorKind::kRefused},
      {"password the code page cannot carry", [] { PasswordBytes(u"\u4E2D"); },
       ErrorKind::kRefused},
      {"text the code page cannot carry", [] { ToAnsi(u"\u4E2D"); }, ErrorKind::kRefused},
      {"stopped", [] { throw Cancelled(); }, ErrorKind::kStopped},
  };
  // The case name is printed on failure, since the cases run in one loop.
  for (const Case& c : cases) EXPECT_EQ(KindRaisedBy(c.call), c.kind) << c.name;
}

// The likely cause comes from the kind, not from the wording of the message.
TEST(ErrorKind, OnlyAnUnsoundDecryptionHasTheLikelyCauseOfAWrongKey) {
  const std::string cause = "wrong password, wrong algorithm, or a damaged file";
  // "Fake" is just text in the message; only the kind ties this error to a wrong key.
  const Error unsound = OwnError("Error in Fake decryption", ErrorKind::kWrongKeyOrDamaged);
  // A message worded like a decryption failure but carrying kIo gets no cause, showing that the
  // wording is ignored.
  const Error worded_alike = OwnError("Incorrect size descriptor in a note", ErrorKind::kIo);
  EXPECT_EQ(LikelyCause(unsound, Direction::kDecrypt), cause);
  EXPECT_EQ(LikelyCause(unsound, Direction::kEncrypt), "");
  EXPECT_EQ(LikelyCause(worded_alike, Direction::kDecrypt), "");
  // An error whose kind is not kWrongKeyOrDamaged gives no cause even when decrypting.
  EXPECT_EQ(LikelyCause(SubscriptOutOfRangeError(), Direction::kDecrypt), "");
  // The description is the message followed by the cause in parentheses, separated by one space.
  EXPECT_EQ(DescribeFailure(unsound, Direction::kDecrypt),
            "Error in Fake decryption (" + cause + ")");
}

}  // namespace
}  // namespace encdec
