// Files whose names say nothing, and whole folders on every core, through
// the built encdec program: identify, decrypt without -a, --recursive, -j and
// the batch's summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/vectors.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Encrypts file under item with the password into a file with a neutral name.
fs::path EncryptTo(const fs::path& file, const std::string& item, const fs::path& neutral,
                   const std::string& password = "pw") {
  const Outcome r =
      RunEncdec({"encrypt", "-a", item, "-p", password, "-o", neutral.string(), file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return neutral;
}

TEST(Identify, TellsEveryAlgorithmFromTextAPngAndAZipUnderNeutralNames) {
  Sandbox box;
  const fs::path fixtures = TestData() / "identify";
  for (const std::string fixture : {"letter.txt", "picture.png", "archive.zip"}) {
    std::vector<std::string> args = {"identify", "-p", "pw"};
    std::string expected;
    int n = 0;
    for (const Algorithm& a : Algorithms()) {
      fs::path neutral = box.Root() / "blob";
      neutral += std::to_string(++n);
      EncryptTo(fixtures / fixture, std::string(a.item), neutral);
      args.push_back(neutral.string());
      expected += neutral.string() + ": " + std::string(a.item) + "\n";
    }
    SCOPED_TRACE(fixture);
    const Outcome r = RunEncdec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(Identify, NamesNothingItCannotTell) {
  Sandbox box;
  const fs::path random = box.Write("random", SampleText(256 * 1024).substr(256));
  const fs::path text = box.Write("text",
                                  "A letter long enough to tell text from noise, and more.\n"
                                  "Dear reader, this is only a test of the probe.\n");
  const fs::path under_rc4 = EncryptTo(random, "RC4", box.Root() / "rc4");
  const fs::path under_api = EncryptTo(random, "Crypto API", box.Root() / "api");
  const fs::path tea = EncryptTo(text, "Tea", box.Root() / "tea");
  const Outcome wrong = RunEncdec(
      {"identify", "-p", "not the password", tea.string(), under_rc4.string(), under_api.string()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, tea.string() + ": unknown\n" + under_rc4.string() + ": unknown\n" +
                           under_api.string() + ": unknown\n");
  const Outcome right = RunEncdec({"identify", "-p", "pw", under_rc4.string(), under_api.string()});
  EXPECT_EQ(right.status, 1);
  EXPECT_EQ(right.out, under_rc4.string() + ": unknown\n" + under_api.string() + ": unknown\n");
  const Outcome two =
      RunEncdec({"identify", "-p", "two fit", (TestData() / "identify" / "two_fit.bin").string()});
  EXPECT_EQ(two.status, 1);
  EXPECT_THAT(two.out, HasSubstr(": BlowFish or Tea\n"));
}

TEST(Identify, DecryptWithoutAnAlgorithmIdentifiesTheFile) {
  Sandbox box;
  const fs::path plain =
      box.Write("notes.txt", "Meeting at noon, bring the report.\n" + std::string(200, 'x'));
  const fs::path neutral = EncryptTo(plain, "SkipJack", box.Root() / "old backup");
  const Outcome r = RunEncdec({"decrypt", "-p", "pw", neutral.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: " + neutral.string() + ": identified as SkipJack\n");
  EXPECT_EQ(ReadFile(neutral.string() + ".DECRYPTED"), ReadFile(plain));
  // To standard output likewise, so that it can feed a pipe.
  const Outcome piped = RunEncdec({"decrypt", "-p", "pw", "-o", "-", neutral.string()});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(plain));
  EXPECT_EQ(piped.err, "encdec: " + neutral.string() + ": identified as SkipJack\n");

  // Not one answer: nothing is written, and what was found is said.
  const Outcome wrong = RunEncdec({"decrypt", "-p", "wrong", neutral.string()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("cannot tell its algorithm for certain: no algorithm fits"));
  const fs::path two = box.Write("two", ReadFile(TestData() / "identify" / "two_fit.bin"));
  const Outcome both = RunEncdec({"decrypt", "-p", "two fit", two.string()});
  EXPECT_EQ(both.status, 1);
  EXPECT_THAT(both.err, HasSubstr("it could be BlowFish or Tea"));
  EXPECT_EQ(box.Names(),
            (std::vector<std::string>{"notes.txt", "old backup", "old backup.DECRYPTED", "two"}));
}

// ---- Folders -------------------------------------------------------------------

// A nested tree of files with their contents.
std::map<std::string, std::string> MakeTree(const Sandbox& box) {
  const std::map<std::string, std::string> files = {
      {"tree/a.txt", "first file"},
      {"tree/empty", ""},
      {"tree/sub/b.bin", SampleText(70000)},
      {"tree/sub/deeper/c.txt", "third file"},
      {"tree/sub/deeper/d", SampleText(3 * 1024 * 1024 + 5)},
  };
  box.Folder("tree/sub/deeper");
  for (const auto& [name, content] : files) box.Write(name, content);
  return files;
}

TEST(Folders, EncryptAndDecryptRecursivelyRoundTripANestedTree) {
  Sandbox box;
  const auto files = MakeTree(box);
  const fs::path tree = box.Root() / "tree";
  Outcome r =
      RunEncdec({"encrypt", "--recursive", "-a", "BlowFish", "-p", "pw", "-j", "2", tree.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: 5 done, 0 failed, 0 skipped\n");
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(fs::exists(box.Root() / (name + "BlowFish.ENCRYPTED"))) << name;
  }

  // A second run leaves the first one's results alone.
  r = RunEncdec({"encrypt", "--recursive", "-a", "BlowFish", "-p", "pw", tree.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: 5 done, 0 failed, 5 skipped\n");
  for (const auto& [name, content] : files) fs::remove(box.Root() / name);
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    EXPECT_THAT(entry.path().string(), Not(HasSubstr("ENCRYPTEDBlowFish")));
  }

  r = RunEncdec({"decrypt", "--recursive", "-p", "pw", tree.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: 5 done, 0 failed, 0 skipped\n");
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadFile(box.Root() / (name + "BlowFish.ENCRYPTED.DECRYPTED")), content) << name;
  }
}

TEST(Folders, ADamagedFileIsNamedInTheSummaryAndTheOthersSucceed) {
  Sandbox box;
  const auto files = MakeTree(box);
  const fs::path tree = box.Root() / "tree";
  ASSERT_EQ(RunEncdec({"encrypt", "--recursive", "-a", "Tea", "-p", "pw", tree.string()}).status,
            0);
  const fs::path damaged = tree / "sub" / "b.binTea.ENCRYPTED";
  std::string stored = ReadFile(damaged);
  stored[9] ^= 0x40;  // the size descriptor's block
  box.Write(fs::relative(damaged, box.Root()).string(), stored);

  const Outcome r = RunEncdec({"decrypt", "--recursive", "-p", "pw", "-j", "2", tree.string()});
  EXPECT_EQ(r.status, 1);
  // The sources the walk found beside the results are looked at too: the
  // empty one is a plain file, the others tell nothing under this password.
  EXPECT_EQ(r.err, "encdec: " + damaged.string() +
                       ": the password does not fit it (wrong password, wrong algorithm, or a "
                       "damaged file); nothing was written\nencdec: 4 done, 1 failed, 5 skipped "
                       "(1 not encrypted, 4 not identified)\n");
  EXPECT_FALSE(fs::exists(damaged.string() + ".DECRYPTED"));
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadFile(box.Root() / name), content) << name;
    if (name != "tree/sub/b.bin") {
      EXPECT_EQ(ReadFile(box.Root() / (name + "Tea.ENCRYPTED.DECRYPTED")), content) << name;
    }
  }
}

TEST(Folders, LinksAreSkippedUnlessFollowed) {
  Sandbox box;
  box.Folder("tree");
  box.Folder("outside");
  box.Write("outside/o.txt", "outside");
  box.Write("tree/t.txt", "inside");
  fs::create_symlink("../outside", box.Root() / "tree" / "folder-link");
  fs::create_symlink("t.txt", box.Root() / "tree" / "file-link");
  const fs::path tree = box.Root() / "tree";
  Outcome r = RunEncdec({"encrypt", "--recursive", "-a", "RC4", "-p", "pw", tree.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: 1 done, 0 failed, 2 skipped\n");
  EXPECT_FALSE(fs::exists(box.Root() / "outside" / "o.txtRC4.ENCRYPTED"));

  r = RunEncdec(
      {"encrypt", "--recursive", "--follow-symlinks", "-a", "Gost", "-p", "pw", tree.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(box.Root() / "outside" / "o.txtGost.ENCRYPTED"));
  EXPECT_TRUE(fs::exists(box.Root() / "tree" / "file-linkGost.ENCRYPTED"));
}

TEST(Folders, AStopSignalEndsTheWholeBatchAndLeavesNoUnfinishedResult) {
  Sandbox box;
  box.Folder("big");
  for (int i = 0; i < 4; ++i) {
    fs::path file = box.Root() / "big" / "f";
    file += std::to_string(i);
    std::ofstream(file).close();
    fs::resize_file(file, std::uintmax_t{256} << 20);  // sparse: read fast, written slowly
  }
  Encdec program(
      {"encrypt", "--recursive", "-a", "Tea", "-p", "k", "-j", "2", (box.Root() / "big").string()});
  ASSERT_TRUE(program.WaitForRead(std::uint64_t{8} << 20));
  program.Signal(SIGINT);
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(box.Names(), std::vector<std::string>{"big"});
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(box.Root() / "big")) {
    inside.push_back(entry.path().filename().string());
  }
  std::sort(inside.begin(), inside.end());
  // Results that were complete before the signal stay; nothing unfinished does.
  for (const std::string& name : inside) {
    EXPECT_TRUE(name.size() == 2 || name.ends_with("Tea.ENCRYPTED")) << name;
  }
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace encdec::testing
