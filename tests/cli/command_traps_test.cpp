// Command lines of encdec's own that used to do something else than their
// reader expects, each now doing what it says or saying why not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Strips every trailing newline, so one line of a program's output compares equal to text without
// its line ending; an empty or all-newline text comes back empty.
std::string Line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Each test gets a fresh sandbox holding data.txt (5000 bytes of sample text), a key file made by
// encdec keygen, and that key's recipient.
class CommandTraps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the key must be written before keygen -y reads it, and the status is
    // asserted so that no test runs on without a key.
    data_ = box_.Write("data.txt", SampleText(5000));
    key_ = Path("key.txt");
    ASSERT_EQ(RunEncdec({"keygen", "-o", key_}).status, 0);
    // keygen -y prints the recipient with a newline; Line drops it, so the recipient can be passed
    // as one argument and spliced into shell commands.
    recipient_ = Line(RunEncdec({"keygen", "-y", key_}).out);
  }
  std::string Path(const std::string& name) const { return (box_.Root() / name).string(); }
  // Runs ssh-keygen quietly with an empty passphrase (-N "") so nothing is asked; bits 0 leaves -b
  // out and the tool's default size applies. The private key's path is returned, and its public
  // half is that path plus ".pub".
  fs::path SshKey(const std::string& name, const std::string& type, int bits = 0) {
    std::vector<std::string> args = {"-q", "-t", type, "-N", "", "-f", Path(name)};
    if (bits != 0) args.insert(args.end(), {"-b", std::to_string(bits)});
    EXPECT_EQ(RunProgram(SSH_KEYGEN_PROGRAM, args).status, 0);
    return Path(name);
  }

  Sandbox box_;
  fs::path data_;
  std::string key_, recipient_;
};

TEST_F(CommandTraps, MinusPDoesNotTakeAnOptionAsThePassword) {
  // The value after -p looks like an option, so the line is refused with status 2, and the check
  // on data.txt.age shows no result was written.
  const Outcome r = RunEncdec({"encrypt", "-a", "age", "-p", "--armor", data_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--password=--armor"));
  EXPECT_FALSE(fs::exists(Path("data.txt.age")));
  // Written the way the message says, it is the password.
  const Outcome meant = RunEncdec(
      {"encrypt", "-a", "age", "--password=--armor", "-o", Path("p.age"), data_.string()});
  ASSERT_EQ(meant.status, 0) << meant.err;
  // "-o -" sends the decrypted bytes to standard output, where they are compared with the
  // original.
  const Outcome back = RunEncdec({"decrypt", "--password=--armor", "-o", "-", Path("p.age")});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == ReadFile(data_));
}

TEST_F(CommandTraps, RecipientsMeanAgeWithoutMinusA) {
  // No -a is given: -r alone chooses age, and the result is named data.txt.age, as the decrypt
  // below expects.
  const Outcome r = RunEncdec({"encrypt", "-r", recipient_, data_.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Outcome back = RunEncdec({"decrypt", "-i", key_, "-o", "-", Path("data.txt.age")});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == ReadFile(data_));
}

TEST_F(CommandTraps, AnEmptyRedirectedOutputSaysWhereTheResultWent) {
  // Standard output goes to out.age while the result goes to data.txt.age by default, so out.age
  // stays empty and the notice must name the real file and -o -.
  const std::string command = "cd " + Quote(box_.Root()) + " && " + Quote(EncdecBinary()) +
                              " encrypt -a age -r " + recipient_ + " data.txt > out.age";
  const Outcome r = RunShell(command);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::file_size(Path("out.age")), 0u);
  EXPECT_THAT(r.out, HasSubstr("the result is in 'data.txt.age'"));
  EXPECT_THAT(r.out, HasSubstr("-o -"));
  // Where the result does go to standard output, nothing is said.
  const Outcome to_out = RunShell("cd " + Quote(box_.Root()) + " && " + Quote(EncdecBinary()) +
                                  " encrypt -a age -r " + recipient_ + " -o - data.txt > x.age");
  EXPECT_EQ(to_out.status, 0);
  EXPECT_THAT(to_out.out, IsEmpty());
}

TEST_F(CommandTraps, KeygenMinusYPrintsAnSshKeysRecipient) {
  // A missing ssh-keygen fails the test instead of skipping it.
  if (!fs::exists(SSH_KEYGEN_PROGRAM))
    GTEST_FAIL() << "ssh-keygen is not installed (scripts/setup.sh installs it)";
  // An ed25519 key at the default size (bits 0) and a 2048-bit RSA key.
  for (const auto& [type, bits] : {std::pair{"ed25519", 0}, std::pair{"rsa", 2048}}) {
    SCOPED_TRACE(type);
    const fs::path key = SshKey(std::string("id_") + type, type, bits);
    const Outcome r = RunEncdec({"keygen", "-y", key.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string public_line = ReadFile(key.string() + ".pub");
    // The .pub file's type and key, without its comment.
    EXPECT_EQ(Line(r.out), public_line.substr(0, public_line.find(' ', public_line.find(' ') + 1)));
  }
}

TEST_F(CommandTraps, DecryptingARecipientsFileWithoutMinusIAsksForNoPassword) {
  ASSERT_EQ(RunEncdec({"encrypt", "-r", recipient_, data_.string()}).status, 0);
  // On a terminal, so that a password would be asked for there.
  Encdec program({"decrypt", Path("data.txt.age")},
                 {Stream::kTerminal, Stream::kPipe, Stream::kPipe});
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("give -i"));
  EXPECT_THAT(r.terminal, Not(HasSubstr("Password")));
  // The same file on standard input, with a terminal to ask on.
  Encdec piped({"decrypt"},
               {Stream::kFile, Stream::kPipe, Stream::kTerminal, box_.Root() / "data.txt.age"});
  const Outcome from_input = piped.Finish();
  EXPECT_EQ(from_input.status, 2);
  EXPECT_THAT(from_input.terminal, HasSubstr("give -i"));
  EXPECT_THAT(from_input.terminal, Not(HasSubstr("Password")));
}

TEST_F(CommandTraps, StandardInputThatIsAnAgeFileNeedsNoMinusA) {
  ASSERT_EQ(
      RunEncdec({"encrypt", "-a", "age", "-p", "pw", "-o", Path("p.age"), data_.string()}).status,
      0);
  // The file is given only on standard input and without -a; the age header alone must be enough.
  const Outcome r = RunEncdec({"decrypt", "-p", "pw"}, ReadFile(Path("p.age")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == ReadFile(data_));
  // Anything else still needs -a, and says so.
  const Outcome other = RunEncdec({"decrypt", "-p", "pw"}, "not encrypted at all");
  EXPECT_EQ(other.status, 2);
  EXPECT_THAT(other.err, HasSubstr("needs -a"));
}

TEST_F(CommandTraps, AKeysListSkipsAShortRsaKeyAsAgeDoes) {
  if (!fs::exists(SSH_KEYGEN_PROGRAM))
    GTEST_FAIL() << "ssh-keygen is not installed (scripts/setup.sh installs it)";
  const fs::path small = SshKey("small", "rsa", 1024);
  const fs::path ed = SshKey("ed", "ed25519");
  box_.Write("user.keys", ReadFile(small.string() + ".pub") + ReadFile(ed.string() + ".pub"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {EncdecBinary().string(), {"encrypt", "-R", Path("user.keys"), "-o", Path("k.age")}},
      {AGE_PROGRAM, {"-R", Path("user.keys"), "-o", Path("k2.age")}},
  };
  for (const auto& [program, args] : programs) {
    // Unlike ssh-keygen, a missing age is passed over silently.
    if (!fs::exists(program)) continue;
    SCOPED_TRACE(program);
    std::vector<std::string> all = args;
    all.push_back(data_.string());
    const Outcome r = RunProgram(program, all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ignoring unsupported SSH key of type \"ssh-rsa\" at line 1"));
  }
  const Outcome back = RunEncdec({"decrypt", "-i", ed.string(), "-o", "-", Path("k.age")});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == ReadFile(data_));
}

// On a terminal, a single age file shows its progress as a legacy one does,
// and a batch of files named one by one knows its total from the start.
TEST_F(CommandTraps, ProgressForAnAgeFileAndBatchTotalsKnownAtTheStart) {
  // 3 << 20 bytes is 3 MiB, so two such files make the 6.0 MiB batch total checked below.
  const fs::path big = box_.Write("big.bin", SampleText(std::size_t{3} << 20));
  // Standard input is /dev/null, standard output a pipe and standard error the terminal, so the
  // progress bar is drawn where it can be read.
  const Streams bar_on_terminal{Stream::kDevNull, Stream::kPipe, Stream::kTerminal};
  Encdec single({"encrypt", "-r", recipient_, big.string()}, bar_on_terminal);
  const Outcome one = single.Finish();
  EXPECT_EQ(one.status, 0);
  EXPECT_THAT(one.terminal, HasSubstr("Encrypting big.bin ["));
  EXPECT_THAT(one.terminal, HasSubstr("] 100%"));
  const fs::path second = box_.Write("second.bin", SampleText(std::size_t{3} << 20));
  Encdec batch({"encrypt", "-a", "Tea", "-p", "k", "-j", "1", big.string(), second.string()},
               bar_on_terminal);
  const Outcome both = batch.Finish();
  EXPECT_EQ(both.status, 0);
  // The total must show as "of 6.0 MiB" from the start, never as "of 0.0 MiB".
  EXPECT_THAT(both.terminal, HasSubstr("of 6.0 MiB"));
  EXPECT_THAT(both.terminal, Not(HasSubstr("of 0.0 MiB")));
}

TEST_F(CommandTraps, TyposGetDidYouMean) {
  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  // A misspelt command, two misspelt options, and -d given alone, which must point to both "encdec
  // age -d" and "encdec decrypt"; the -d line appears twice so that each suggestion is checked on
  // its own.
  const std::vector<Case> cases = {
      {{"encrpyt", "-a", "age", data_.string()}, "(did you mean \"encrypt\"?)"},
      {{"encrypt", "-a", "age", "--armr", data_.string()}, "did you mean --armor"},
      {{"decrypt", "--identty", key_, data_.string()}, "did you mean --identity"},
      {{"-d", data_.string()}, "\"encdec age -d"},
      {{"-d", data_.string()}, "encdec decrypt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = RunEncdec(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.words));
  }
}

}  // namespace
}  // namespace encdec::testing
