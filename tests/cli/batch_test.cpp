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
  // The `-o` option gives the result the neutral name, so nothing in the file name hints at the
  // algorithm that made it.
  const Outcome r =
      RunEncdec({"encrypt", "-a", item, "-p", password, "-o", neutral.string(), file.string()});
  // EXPECT rather than ASSERT: a failed encryption is reported, but the caller still gets the path
  // and goes on, and its own checks then fail too.
  EXPECT_EQ(r.status, 0) << r.err;
  return neutral;
}

// Each fixture is encrypted under every registered algorithm, and one identify call covers all of
// the results. It must print one "path: item" line per file, in the order the files were given.
TEST(Identify, TellsEveryAlgorithmFromTextAPngAndAZipUnderNeutralNames) {
  Sandbox box;
  const fs::path fixtures = TestData() / "identify";
  for (const std::string fixture : {"letter.txt", "picture.png", "archive.zip"}) {
    std::vector<std::string> args = {"identify", "-p", "pw"};
    std::string expected;
    // n restarts for each fixture, so every round reuses the names blob1, blob2 and so on,
    // overwriting the previous round's files.
    int n = 0;
    for (const Algorithm& a : Algorithms()) {
      fs::path neutral = box.Root() / "blob";
      // Pre-increment makes the first name blob1: with three algorithms the files are blob1, blob2
      // and blob3.
      neutral += std::to_string(++n);
      EncryptTo(fixtures / fixture, std::string(a.item), neutral);
      args.push_back(neutral.string());
      // expected grows in step with args, which is what ties the output order to the argument
      // order.
      expected += neutral.string() + ": " + std::string(a.item) + "\n";
    }
    SCOPED_TRACE(fixture);
    // One run for all files also checks that identify keeps going past each file rather than
    // stopping at the first.
    const Outcome r = RunEncdec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(Identify, NamesNothingItCannotTell) {
  Sandbox box;
  // Dropping the first 256 bytes with substr leaves 256*1024-256 = 261888 bytes of the sample, if
  // SampleText returns the length it is asked for.
  const fs::path random = box.Write("random", SampleText(256 * 1024).substr(256));
  const fs::path text = box.Write("text",
                                  "A letter long enough to tell text from noise, and more.\n"
                                  "Dear reader, this is only a test of the probe.\n");
  const fs::path under_rc4 = EncryptTo(random, "RC4", box.Root() / "rc4");
  const fs::path under_api = EncryptTo(random, "Crypto API", box.Root() / "api");
  const fs::path tea = EncryptTo(text, "Tea", box.Root() / "tea");
  const Outcome wrong = RunEncdec(
      {"identify", "-p", "not the password", tea.string(), under_rc4.string(), under_api.string()});
  // A wrong password makes all three unknown, and any unknown file makes the exit status 1.
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, tea.string() + ": unknown\n" + under_rc4.string() + ": unknown\n" +
                           under_api.string() + ": unknown\n");
  // Even under the right password, the test requires unknown for the RC4 and Crypto API results,
  // because their plaintext is the sample content rather than the letter.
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
  // The name "old backup" has a space and no suffix, so decrypt can only learn the algorithm by
  // probing the contents.
  const fs::path neutral = EncryptTo(plain, "SkipJack", box.Root() / "old backup");
  const Outcome r = RunEncdec({"decrypt", "-p", "pw", neutral.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The identification note is the only thing on standard error, and it is exactly one line.
  EXPECT_EQ(r.err, "encdec: " + neutral.string() + ": identified as SkipJack\n");
  // Without `-o`, the result goes beside the source with ".DECRYPTED" appended to the full name.
  EXPECT_EQ(ReadFile(neutral.string() + ".DECRYPTED"), ReadFile(plain));
  // To standard output likewise, so that it can feed a pipe.
  const Outcome piped = RunEncdec({"decrypt", "-p", "pw", "-o", "-", neutral.string()});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(plain));
  EXPECT_EQ(piped.err, "encdec: " + neutral.string() + ": identified as SkipJack\n");

  // Not one answer: nothing is written, and what was found is said.
  const Outcome wrong = RunEncdec({"decrypt", "-p", "wrong", neutral.string()});
  // A wrong password leaves no algorithm that fits, so decrypt refuses and exits 1.
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("cannot tell its algorithm for certain: no algorithm fits"));
  const fs::path two = box.Write("two", ReadFile(TestData() / "identify" / "two_fit.bin"));
  const Outcome both = RunEncdec({"decrypt", "-p", "two fit", two.string()});
  EXPECT_EQ(both.status, 1);
  EXPECT_THAT(both.err, HasSubstr("it could be BlowFish or Tea"));
  // The listing shows that neither failed run wrote a file; the only result is the one from the
  // first decrypt, since the piped run wrote to standard output.
  EXPECT_EQ(box.Names(),
            (std::vector<std::string>{"notes.txt", "old backup", "old backup.DECRYPTED", "two"}));
}

// ---- Folders -------------------------------------------------------------------

// A nested tree of files with their contents.
std::map<std::string, std::string> MakeTree(const Sandbox& box) {
  // Five files at three depths, including an empty one, one of 70000 bytes and one of
  // 3*1024*1024+5 = 3145733 bytes.
  const std::map<std::string, std::string> files = {
      {"tree/a.txt", "first file"},
      {"tree/empty", ""},
      {"tree/sub/b.bin", SampleText(70000)},
      {"tree/sub/deeper/c.txt", "third file"},
      {"tree/sub/deeper/d", SampleText(3 * 1024 * 1024 + 5)},
  };
  box.Folder("tree/sub/deeper");
  // A std::map iterates in key order, so the files are written in name order. The map is returned
  // so tests can compare contents later.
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
    // The item and ".ENCRYPTED" are appended with no separator: tree/a.txt becomes
    // tree/a.txtBlowFish.ENCRYPTED.
    EXPECT_TRUE(fs::exists(box.Root() / (name + "BlowFish.ENCRYPTED"))) << name;
  }

  // A second run leaves the first one's results alone.
  r = RunEncdec({"encrypt", "--recursive", "-a", "BlowFish", "-p", "pw", tree.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "encdec: 5 done, 0 failed, 5 skipped (5 encdec result)\n");
  // Removing the sources leaves only results, so the decrypt run below sees five files.
  for (const auto& [name, content] : files) fs::remove(box.Root() / name);
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    // A name holding "ENCRYPTEDBlowFish" would be the result of a result, which the second run
    // must not make.
    EXPECT_THAT(entry.path().string(), Not(HasSubstr("ENCRYPTEDBlowFish")));
  }

  // Without -a, each result is identified as BlowFish before decryption.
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
  // After this run the tree holds five sources and five Tea results, and the decrypt walk sees all
  // ten.
  ASSERT_EQ(RunEncdec({"encrypt", "--recursive", "-a", "Tea", "-p", "pw", tree.string()}).status,
            0);
  const fs::path damaged = tree / "sub" / "b.binTea.ENCRYPTED";
  std::string stored = ReadFile(damaged);
  // XOR with 0x40 flips one bit of byte 9, so the file keeps its length and only that block
  // differs.
  stored[9] ^= 0x40;  // the size descriptor's block
  // Write takes a path relative to the sandbox root, hence fs::relative.
  box.Write(fs::relative(damaged, box.Root()).string(), stored);

  const Outcome r = RunEncdec({"decrypt", "--recursive", "-p", "pw", "-j", "2", tree.string()});
  // One failure makes the status 1 even though four files were decrypted; 4 + 1 + 5 accounts for
  // all ten files.
  EXPECT_EQ(r.status, 1);
  // The sources the walk found beside the results are looked at too: the
  // empty one is a plain file, the others tell nothing under this password.
  EXPECT_EQ(r.err, "encdec: " + damaged.string() +
                       ": Incorrect size descriptor in TEA decryption (wrong password, wrong "
                       "algorithm, or a damaged file)\nencdec: 4 done, 1 failed, 5 skipped (1 not "
                       "encrypted, 4 not identified)\n");
  // The failed file leaves no partial ".DECRYPTED" behind.
  EXPECT_FALSE(fs::exists(damaged.string() + ".DECRYPTED"));
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadFile(box.Root() / name), content) << name;
    // b.bin is the damaged result's source. Every source stays unchanged, and every other result
    // decrypts back to its source.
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
  // Link targets are relative to the link's own folder: folder-link reaches outside, and file-link
  // reaches t.txt.
  fs::create_symlink("../outside", box.Root() / "tree" / "folder-link");
  fs::create_symlink("t.txt", box.Root() / "tree" / "file-link");
  const fs::path tree = box.Root() / "tree";
  Outcome r = RunEncdec({"encrypt", "--recursive", "-a", "RC4", "-p", "pw", tree.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both links are skipped and counted, and only t.txt is encrypted; outside is never entered.
  EXPECT_EQ(r.err, "encdec: 1 done, 0 failed, 2 skipped (2 symbolic link)\n");
  EXPECT_FALSE(fs::exists(box.Root() / "outside" / "o.txtRC4.ENCRYPTED"));

  // Gost makes this run's results distinct from the RC4 ones. Following links, the walk enters
  // outside, and it encrypts file-link under the link's own name.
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
    // `256 << 20` is 268435456 bytes per file, four files in all.
    fs::resize_file(file, std::uintmax_t{256} << 20);  // sparse: read fast, written slowly
  }
  // Encdec starts the program without waiting for it, unlike RunEncdec, so the test can signal it
  // while it is still running.
  Encdec program(
      {"encrypt", "--recursive", "-a", "Tea", "-p", "k", "-j", "2", (box.Root() / "big").string()});
  // `8 << 20` is 8388608 bytes. The signal is sent only once the program is past that point, and
  // the assertion ends the test if the wait reports failure.
  ASSERT_TRUE(program.WaitForRead(std::uint64_t{8} << 20));
  program.Signal(SIGINT);
  const Outcome r = program.Finish();
  // 128 plus the signal number is the usual exit status for a process ended by a signal; with
  // SIGINT this is 130 on Linux.
  EXPECT_EQ(r.status, 128 + SIGINT);
  // Only "big" is in the root, so no temporary file was left beside it.
  EXPECT_EQ(box.Names(), std::vector<std::string>{"big"});
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(box.Root() / "big")) {
    inside.push_back(entry.path().filename().string());
  }
  std::sort(inside.begin(), inside.end());
  // Results that were complete before the signal stay; nothing unfinished does.
  for (const std::string& name : inside) {
    // Two-character names are the sources f0 to f3. Any other entry must be a finished Tea result.
    EXPECT_TRUE(name.size() == 2 || name.ends_with("Tea.ENCRYPTED")) << name;
  }
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

// ---- Batches that can be trusted ------------------------------------------------------

std::string Letter() {
  std::string text;
  // Each line carries the text's length so far, so no two lines match; the loop stops once the
  // text reaches 600 bytes.
  while (text.size() < 600)
    text += "A letter kept for years, line " + std::to_string(text.size()) + ".\n";
  return text;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode and istreambuf_iterator read the whole file byte for byte.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a conversion under a wrong password, or of a file that is not
// encrypted, must not do: write anything. Each case is one file alone.
TEST(TrustedBatch, NothingIsSealedThatCannotBeShownRight) {
  const struct {
    const char* name;
    const char* algorithm;  // what encrypted the file; null: a plain file
    std::vector<std::string> options;
    int status;
    // A substring that standard error must contain.
    const char* said;
  } cases[] = {
      {"RC4 under a wrong password",
       "RC4",
       {"-p", "wrong"},
       1,
       "cannot tell whether the password is right: the result looks random"},
      {"Crypto API under a wrong password",
       "Crypto API",
       {"-p", "wrong"},
       1,
       "cannot tell whether the password is right"},
      {"Gost under a wrong password",
       "Gost",
       {"-p", "wrong"},
       1,
       "Incorrect size descriptor in Gost decryption (wrong password"},
      {"Gost under two wrong passwords",
       "Gost",
       {"-p", "wrong", "-p", "worse"},
       1,
       "no password given fits it (wrong password"},
      {"a plain letter as RC4",
       nullptr,
       {"-a", "RC4", "-p", "right", "--recursive"},
       0,
       "1 not encrypted"},
      {"a plain letter as Tea",
       nullptr,
       {"-a", "Tea", "-p", "right", "--recursive"},
       0,
       "1 not encrypted"},
  };
  // Each case gets a fresh sandbox, so no case sees another's files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Folder("in");
    fs::path source = box.Write("in/letter.txt", Letter());
    // Encrypted cases replace the letter with its result, named by appending the registry item and
    // ".ENCRYPTED".
    if (c.algorithm != nullptr) {
      ASSERT_EQ(RunEncdec({"encrypt", "-a", c.algorithm, "-p", "right", source.string()}).status,
                0);
      fs::remove(source);
      source = source.string() + std::string(FindAlgorithm(c.algorithm)->item) + ".ENCRYPTED";
    }
    // Comparing snapshots before and after proves that nothing was created, changed or removed.
    const auto before = box.Snapshot();
    std::vector<std::string> args = {"convert", "--to-passphrase-env", "NEW"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Plain cases pass the folder, since their options include `--recursive`; a plain file found
    // in a walk is skipped and counted, with status 0.
    args.push_back(c.algorithm ? source.string() : (box.Root() / "in").string());
    // The new passphrase comes from the environment variable NEW, named by `--to-passphrase-env`,
    // rather than from the command line.
    Encdec program(args, {}, {}, {"NEW=new passphrase"});
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_EQ(box.Snapshot(), before) << "nothing may be written";
  }
}

// RC4 results that nothing can show right are converted with
// --accept-unverified, and the report says so.
TEST(TrustedBatch, AcceptUnverifiedConvertsAndTheReportMarksIt) {
  Sandbox box;
  const fs::path source = box.Write("blob", SampleText(5000));
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "RC4", "-p", "right", source.string()}).status, 0);
  const fs::path legacy = box.Root() / "blobRC4.ENCRYPTED";
  const fs::path report = box.Root() / "report.jsonl";
  Encdec program({"convert", "--to-passphrase-env", "NEW", "-p", "right", "--accept-unverified",
                  "--report", report.string(), legacy.string()},
                 {}, {}, {"NEW=new passphrase"});
  const Outcome r = program.Finish();
  // Status 3 is kept apart from 0 and 1 for a conversion that succeeded but could not be shown
  // right.
  EXPECT_EQ(r.status, 3) << "converted, but not shown right: " << r.err;
  EXPECT_THAT(r.err, HasSubstr("1 not verified"));
  // The new name drops "RC4.ENCRYPTED" from the result's name and appends ".age".
  EXPECT_TRUE(fs::exists(box.Root() / "blob.age"));
  // The report is JSON lines; this run converts one file, so the checks below read its one record.
  const std::string line = ReadText(report);
  EXPECT_THAT(line, HasSubstr("\"status\":\"converted\""));
  EXPECT_THAT(line, HasSubstr("\"verified\":false"));
  EXPECT_THAT(line, HasSubstr("\"algorithm\":\"RC4\""));
}

// Two sources that want one name get distinct ones, by the documented rule.
TEST(TrustedBatch, CollidingResultNamesFollowTheRule) {
  Sandbox box;
  box.Folder("d");
  const fs::path plain = box.Write("d/copyright", Letter());
  for (const char* algorithm : {"BlowFish", "Gost"}) {
    ASSERT_EQ(RunEncdec({"encrypt", "-a", algorithm, "-p", "pw", plain.string()}).status, 0);
  }
  fs::remove(plain);
  Encdec program({"convert", "--to-passphrase-env", "NEW", "-p", "pw", "--recursive",
                  (box.Root() / "d").string()},
                 {}, {}, {"NEW=new passphrase"});
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(box.Root() / "d" / "copyright.age"));
  EXPECT_TRUE(fs::exists(box.Root() / "d" / "copyright.Gost.age"));
}

// A password list's faults are named by line, never by text; a report that
// cannot be written is refused before anything is done.
TEST(TrustedBatch, BadPasswordListsAndReportPathsAreRefusedFirst) {
  Sandbox box;
  const fs::path source = box.Write("a.txt", Letter());
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "pw", source.string()}).status, 0);
  const fs::path legacy = box.Root() / "a.txtTea.ENCRYPTED";
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> more;
    const char* said;
  } cases[] = {
      {"an empty line", "secret-one\n\nsecret-two\n", {}, "line 2 of"},
      {"a very long line", "secret-one\n" + std::string(70000, 'x') + "\n", {}, "line 2 of"},
      {"a report in a missing folder",
       "pw\n",
       {"--report", "/nonexistent-folder/r.jsonl"},
       "Cannot write the report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is written before the snapshot, so only the run itself can change the comparison.
    const fs::path list = box.Write("list", c.list);
    const auto before = box.Snapshot();
    std::vector<std::string> args = {"decrypt", "--password-list", list.string(), legacy.string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome r = RunEncdec(args);
    // Any non-zero status passes; the message and the unchanged sandbox are what matter.
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_THAT(r.err, Not(HasSubstr("secret")));
    EXPECT_EQ(box.Snapshot(), before);
  }
}

// Stopped by a signal with standard error in a file: the report holds every
// file considered, the running ones "failed" with "stopped", and the summary
// is written.
TEST(TrustedBatch, AStoppedRunLeavesACompleteReportAndSummary) {
  Sandbox box;
  box.Folder("big");
  for (int i = 0; i < 4; ++i) {
    // Built piece by piece: "f" + std::to_string(i) trips a false -Wrestrict of g++ 12.
    std::string name = "f";
    // The names end in "RC4.ENCRYPTED", so decrypt with `-a RC4` treats them as results.
    name += std::to_string(i) + "RC4.ENCRYPTED";
    const fs::path file = box.Root() / "big" / name;
    std::ofstream(file).close();
    fs::resize_file(file, std::uintmax_t{256} << 20);  // sparse: read fast, written slowly
  }
  const fs::path report = box.Root() / "report.jsonl";
  // `--accept-unverified` is needed because RC4 output cannot be shown right, as the earlier case
  // found.
  Encdec program({"decrypt", "--recursive", "-p", "k", "--accept-unverified", "-a", "RC4", "-j",
                  "2", "--report", report.string(), (box.Root() / "big").string()});
  ASSERT_TRUE(program.WaitForRead(std::uint64_t{8} << 20));
  program.Signal(SIGINT);
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_THAT(r.err, HasSubstr("failed"));
  EXPECT_THAT(r.err, HasSubstr("stopped"));
  const std::string lines = ReadText(report);
  EXPECT_THAT(lines, HasSubstr("\"reason\":\"stopped\""));
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Each search resumes one character past the last match. In the text below, every stopped
    // record has a matching line.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(lines, "\"reason\":\"stopped\""), count(r.err, ": stopped\n")) << lines << r.err;
  // A line cut short by the stop would leave more records than newlines.
  EXPECT_EQ(count(lines, "\n"), count(lines, "{\"source\":")) << "whole lines only";
}

// identify walks folders, tries each password, names its position (never
// its text), and calls a plain file what it is.
TEST(TrustedBatch, IdentifyWalksFoldersUnderSeveralPasswords) {
  Sandbox box;
  box.Folder("d/sub");
  const fs::path gz = box.Write("d/sub/notes", Letter());
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Crypto API", "-p", "second", gz.string()}).status, 0);
  // Renaming the result to "x" leaves nothing in its name, while the plain "notes" source stays
  // beside it.
  fs::rename(gz.string() + "Crypto API.ENCRYPTED", box.Root() / "d" / "sub" / "x");
  const fs::path tea = box.Write("d/t", Letter());
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "first", tea.string()}).status, 0);
  // The Tea result keeps its suffixed name; only its source is removed.
  fs::remove(tea);
  const Outcome r = RunEncdec(
      {"identify", "-p", "first", "-p", "second", "--recursive", (box.Root() / "d").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string d = (box.Root() / "d").string();
  // Passwords are numbered from 1 in the order of `-p`. A plain text file counts as an answer, not
  // as unknown, so the status is 0.
  EXPECT_EQ(r.out, d + "/sub/notes: not encrypted (text)\n" + d +
                       "/sub/x: Crypto API (password 2)\n" + d +
                       "/tTea.ENCRYPTED: Tea (password 1)\n");
  // The password's text must appear in neither output; only its position is named.
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("second")));
}

}  // namespace
}  // namespace encdec::testing
