// age's own command lines (encdec age, age-keygen, age-inspect, and encdec
// started under those names), checked flag by flag against Debian's age
// 1.1.1 where it has the flag, and against age 1.3's manual for the rest.
// g++ 12 warns of std::regex's own members "maybe uninitialized" when
// building with the sanitizers (a false alarm inside the library).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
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
using ::testing::StartsWith;

// True only when both reference programs exist at their configured paths; tests that compare
// output with the real age call this through REQUIRE_AGE.
bool HaveAge() {
  return fs::exists(AGE_PROGRAM) && fs::exists(AGE_KEYGEN_PROGRAM);
}

// Expands to a bare if whose body is GTEST_FAIL, which returns from the test function, so the
// streamed text becomes the failure message. A missing age therefore fails the test rather than
// skipping it, unlike the ssh-keygen check further down.
#define REQUIRE_AGE() \
  if (!HaveAge())     \
  GTEST_FAIL() << "age and age-keygen are not installed (scripts/setup.sh installs them)"

// Puts the tool name in front of the arguments, e.g. With("age", {"-d", "f"}) gives {"age", "-d",
// "f"}, the form encdec needs to pick its subcommand.
std::vector<std::string> With(std::string tool, std::vector<std::string> args) {
  args.insert(args.begin(), std::move(tool));
  return args;
}

// Drops one trailing newline only: "age1x\n" becomes "age1x", "a\n\n" becomes "a\n", and an empty
// string stays empty.
std::string Line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Fixture giving each test a fresh sandbox, a 70000-byte plaintext and two X25519 keys made by the
// reference age-keygen, so encdec is always measured against keys it did not make.
class AgeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = box_.Write("plain.txt", SampleText(70000));
    key_ = box_.Root() / "key.txt";
    // A fatal assertion in SetUp stops the test body from running, so no test starts without a key
    // file.
    ASSERT_EQ(RunProgram(AGE_KEYGEN_PROGRAM, {"-o", key_.string()}).status, 0);
    // Trimmed so the recipient can be passed as a single argument and compared with printed lines
    // by adding "\n" back.
    recipient_ = Line(RunProgram(AGE_KEYGEN_PROGRAM, {"-y", key_.string()}).out);
    other_key_ = box_.Root() / "other.txt";
    // A second identity whose recipient is not used by default; decrypting with it provokes "no
    // identity matched".
    ASSERT_EQ(RunProgram(AGE_KEYGEN_PROGRAM, {"-o", other_key_.string()}).status, 0);
  }

  // encdec age ARGS, with input on a pipe.
  Outcome Encdec(const std::vector<std::string>& args, std::string_view input = {},
                 const std::vector<std::string>& environment = {}) {
    // The sandbox root is passed as the directory to run in, which the inspect test relies on to
    // resolve a relative file name.
    return RunEncdec(With("age", args), input, box_.Root(), environment);
  }
  // The reference age is run directly, with no subcommand prefix and no extra environment.
  Outcome Age(const std::vector<std::string>& args, std::string_view input = {}) {
    return RunProgram(AGE_PROGRAM, args, input);
  }
  // Absolute paths, so arguments mean the same file whichever program and working directory are
  // used.
  std::string Path(const std::string& name) const { return (box_.Root() / name).string(); }

  Sandbox box_;
  fs::path plain_, key_, other_key_;
  std::string recipient_;
};

// ---- Encryption and decryption, across both programs --------------------------------

TEST_F(AgeToolTest, WhatEitherEncryptsTheOtherDecrypts) {
  REQUIRE_AGE();
  // The comment line and blank line check that -R skips them in both programs.
  box_.Write("recipients.txt", "# a comment\n\n" + recipient_ + "\n");
  struct Case {
    std::string name;
    std::vector<std::string> encrypt;  // flags before INPUT
    std::vector<std::string> decrypt;
  };
  // Each case runs twice with the roles swapped, so every flag form is proved in both directions.
  const std::vector<Case> cases = {
      {"-r", {"-r", recipient_}, {"-d", "-i", key_.string()}},
      {"--recipient=", {"--recipient=" + recipient_}, {"--decrypt", "--identity=" + key_.string()}},
      {"-R", {"-R", Path("recipients.txt")}, {"-d", "-i", key_.string()}},
      {"-a", {"-a", "-r", recipient_}, {"-d", "-i", key_.string()}},
      {"-e -i", {"-e", "-i", key_.string()}, {"-d", "-i", key_.string()}},
      {"two recipients",
       {"-r", Line(RunProgram(AGE_KEYGEN_PROGRAM, {"-y", other_key_.string()}).out), "-r",
        recipient_},
       {"-d", "-i", key_.string()}},
  };
  const std::string plain = ReadFile(plain_);
  for (const Case& c : cases) {
    for (const bool encdec_encrypts : {true, false}) {
      SCOPED_TRACE(c.name + (encdec_encrypts ? ": encdec encrypts" : ": age encrypts"));
      std::vector<std::string> encrypt = c.encrypt;
      // INPUT goes last because age refuses an input file placed before flags, as the refusals
      // test checks.
      encrypt.insert(encrypt.end(), {"-o", Path("sealed.age"), plain_.string()});
      // Both directions write the same sealed.age, so each iteration overwrites the previous file.
      const Outcome sealed = encdec_encrypts ? Encdec(encrypt) : Age(encrypt);
      ASSERT_EQ(sealed.status, 0) << sealed.err;
      std::vector<std::string> decrypt = c.decrypt;
      decrypt.push_back(Path("sealed.age"));
      const Outcome opened = encdec_encrypts ? Age(decrypt) : Encdec(decrypt);
      ASSERT_EQ(opened.status, 0) << opened.err;
      // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 70000-byte values.
      EXPECT_TRUE(opened.out == plain);
    }
  }
}

TEST_F(AgeToolTest, StandardInputAndOutputAreTheDefaultsAndDashReadsKeys) {
  REQUIRE_AGE();
  const std::string plain = ReadFile(plain_);
  // No -o and no INPUT: the plaintext comes from the pipe and the ciphertext goes to standard
  // output.
  const Outcome sealed = Encdec({"-r", recipient_}, plain);
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_TRUE(Age({"-d", "-i", key_.string()}, sealed.out).out == plain);
  // Saved to a file because standard input is needed next for the key itself.
  box_.Write("sealed.age", sealed.out);
  // -i - and -R - read the keys from standard input; INPUT is then a file.
  const Outcome with_dash = Encdec({"-d", "-i", "-", Path("sealed.age")}, ReadFile(key_));
  EXPECT_EQ(with_dash.status, 0) << with_dash.err;
  EXPECT_TRUE(with_dash.out == plain);
  const Outcome to_dash =
      Encdec({"-R", "-", "-o", Path("again.age"), plain_.string()}, recipient_ + "\n");
  ASSERT_EQ(to_dash.status, 0) << to_dash.err;
  EXPECT_TRUE(Age({"-d", "-i", key_.string(), Path("again.age")}).out == plain);
}

// Each refusal: both programs exit with the same status, and say the same
// words, which scripts match.
TEST_F(AgeToolTest, RefusalsHaveAgesStatusAndWords) {
  REQUIRE_AGE();
  // The ciphertexts are made by the reference age, so encdec's refusals are checked on age's own
  // output.
  ASSERT_EQ(Age({"-r", recipient_, "-o", Path("sealed.age"), plain_.string()}).status, 0);
  ASSERT_EQ(Age({"-a", "-r", recipient_, "-o", Path("armored.age"), plain_.string()}).status, 0);
  const std::string sealed = Path("sealed.age");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string words;
  };
  // Flag-parsing errors exit 2, other refusals 1, -h exits 0 and an empty command line exits 1;
  // both print Usage. "-da" checks that short flags are not split into -d -a, and "-d -i -" with
  // nothing after it leaves standard input wanted for both keys and ciphertext.
  const std::vector<Case> cases = {
      {{"-d", "-i", other_key_.string(), sealed},
       "",
       1,
       "no identity matched any of the recipients"},
      {{"-d", sealed}, "", 1, "no identity matched any of the recipients"},
      {{"-d", "-i", other_key_.string(), Path("armored.age")},
       "",
       1,
       "no identity matched any of the recipients"},
      {{"-r", recipient_, "-p", plain_.string()},
       "",
       1,
       "-p/--passphrase can't be combined with -r/--recipient"},
      {{"-d", "-r", recipient_, sealed}, "", 1, "-r/--recipient can't be used with -d/--decrypt"},
      {{"-d", "-p", sealed}, "", 1, "-p/--passphrase can't be used with -d/--decrypt"},
      {{"-e", "-d", sealed}, "", 1, "-e/--encrypt can't be used with -d/--decrypt"},
      {{"-i", key_.string(), plain_.string()}, "", 1, "can't be used in encryption mode unless"},
      {{"-r", "bad", plain_.string()}, "", 1, "bad"},
      {{"-d", "-i", "-"}, "", 1, "standard input is used for multiple purposes"},
      {{"-R", "-", plain_.string()}, "", 1, "no recipients"},
      {{"-d", "-i", key_.string(), plain_.string()}, "", 1, "header"},
      {{"-d", "-i", key_.string(), Path("absent")}, "", 1, "failed to open input file"},
      {{"-r", recipient_, plain_.string(), "-o", Path("x")},
       "",
       1,
       "the input file must be specified after all flags"},
      {{"one", "two"}, "", 1, "too many INPUT arguments"},
      {{"-x"}, "", 2, "flag provided but not defined: -x"},
      {{"-da", sealed}, "", 2, "flag provided but not defined: -da"},
      {{"-o"}, "", 2, "flag needs an argument: -o"},
      {{}, "", 1, "Usage:"},
      {{"-h"}, "", 0, "Usage:"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Each argument is cut to 20 characters so long recipients and sandbox paths do not swamp the
    // trace.
    for (const std::string& arg : c.args) shown += arg.substr(0, 20) + " ";
    SCOPED_TRACE(shown);
    const Outcome age = Age(c.args, c.input);
    const Outcome ours = Encdec(c.args, c.input);
    EXPECT_EQ(age.status, c.status) << age.err;
    EXPECT_EQ(ours.status, c.status) << ours.err;
    EXPECT_THAT(age.err, HasSubstr(c.words));
    EXPECT_THAT(ours.err, HasSubstr(c.words));
    // Status-2 flag errors and the empty command line, whose output is usage text, are not held to
    // the "age: error: " prefix.
    if (c.status == 1 && !c.args.empty()) {
      EXPECT_THAT(ours.err, StartsWith("age: error: "));
    }
  }
}

TEST_F(AgeToolTest, BinaryGoesToATerminalOnlyWithDashOutput) {
  REQUIRE_AGE();
  // Standard input is /dev/null, standard output a terminal and standard error a pipe, matching
  // the order used by the passphrase tests.
  const Streams terminal_out{Stream::kDevNull, Stream::kTerminal, Stream::kPipe};
  for (const fs::path& program : {fs::path(AGE_PROGRAM), EncdecBinary()}) {
    SCOPED_TRACE(program.string());
    const auto run = [&](std::vector<std::string> args) {
      // Only encdec needs the "age" subcommand; the same lambda drives both programs.
      if (program == EncdecBinary()) args = With("age", args);
      testing::Encdec child(args, terminal_out, {}, {}, {}, program);
      return child.Finish();
    };
    // Binary ciphertext bound for a terminal is refused, and the message names "-o -" as the way
    // to force it.
    const Outcome refused = run({"-r", recipient_, plain_.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("refusing to output binary to the terminal"));
    EXPECT_THAT(refused.err, HasSubstr("-o -"));
    EXPECT_EQ(run({"-r", recipient_, "-o", "-", plain_.string()}).status, 0);
    // Armored output is text, so it is allowed and shows up in what the terminal captured.
    const Outcome armored = run({"-a", "-r", recipient_, plain_.string()});
    EXPECT_EQ(armored.status, 0);
    EXPECT_THAT(armored.terminal, HasSubstr("-----BEGIN AGE ENCRYPTED FILE-----"));
  }
}

TEST_F(AgeToolTest, OutputIsOverwrittenAsAgeDoes) {
  REQUIRE_AGE();
  // The existing content must be replaced, not appended to or refused.
  const fs::path out = box_.Write("out.age", "old content");
  ASSERT_EQ(Encdec({"-r", recipient_, "-o", out.string(), plain_.string()}).status, 0);
  EXPECT_TRUE(Age({"-d", "-i", key_.string(), out.string()}).out == ReadFile(plain_));
  // A failure before any output leaves no file behind.
  EXPECT_EQ(Encdec({"-d", "-i", other_key_.string(), "-o", Path("none"), out.string()}).status, 1);
  EXPECT_FALSE(fs::exists(Path("none")));
}

TEST_F(AgeToolTest, PostQuantumAndClassicRecipientsAreIncompatible) {
  // Uses only encdec's own age-keygen, so this test does not call REQUIRE_AGE.
  const Outcome pq = RunEncdec({"age-keygen", "-pq", "-o", Path("pq.txt")});
  ASSERT_EQ(pq.status, 0) << pq.err;
  const std::string pq_recipient = Line(RunEncdec({"age-keygen", "-y", Path("pq.txt")}).out);
  ASSERT_THAT(pq_recipient, StartsWith("age1pq1"));
  // One post-quantum and one X25519 recipient together must be refused with status 1.
  const Outcome mixed = Encdec({"-r", pq_recipient, "-r", recipient_, plain_.string()});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_THAT(mixed.err, HasSubstr("age: error: incompatible recipients"));
  // Post-quantum alone works, with -e -i as with -r.
  ASSERT_EQ(Encdec({"-e", "-i", Path("pq.txt"), "-o", Path("pq.age"), plain_.string()}).status, 0);
  const Outcome opened = Encdec({"-d", "-i", Path("pq.txt"), Path("pq.age")});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == ReadFile(plain_));
}

TEST_F(AgeToolTest, SshKeysEncryptAndDecryptAsWithAge) {
  REQUIRE_AGE();
  // Skipped, not failed, when ssh-keygen is absent.
  if (!fs::exists(SSH_KEYGEN_PROGRAM)) GTEST_SKIP() << "ssh-keygen is not installed";
  const fs::path ssh = box_.Root() / "id_ed25519";
  ASSERT_EQ(
      RunProgram(SSH_KEYGEN_PROGRAM, {"-q", "-t", "ed25519", "-N", "", "-f", ssh.string()}).status,
      0);
  // -R reads the .pub file as a recipients file; the reference age then decrypts with the private
  // key.
  ASSERT_EQ(Encdec({"-R", ssh.string() + ".pub", "-o", Path("ssh.age"), plain_.string()}).status,
            0);
  EXPECT_TRUE(Age({"-d", "-i", ssh.string(), Path("ssh.age")}).out == ReadFile(plain_));
  // -e -i with an SSH private key encrypts to its own public key.
  ASSERT_EQ(Encdec({"-e", "-i", ssh.string(), "-o", Path("self.age"), plain_.string()}).status, 0);
  EXPECT_TRUE(Age({"-d", "-i", ssh.string(), Path("self.age")}).out == ReadFile(plain_));
}

// ---- Passphrases ---------------------------------------------------------------

TEST_F(AgeToolTest, AnEmptyPassphraseIsGeneratedAsTenBip39Words) {
  // The prompt appears on the terminal at standard error while the ciphertext goes to the -o file.
  const Streams on_terminal{Stream::kDevNull, Stream::kPipe, Stream::kTerminal};
  testing::Encdec encrypt(With("age", {"-p", "-o", Path("p.age"), plain_.string()}), on_terminal);
  // Waits for the prompt before typing, so the empty line answers it.
  ASSERT_TRUE(encrypt.WaitForTerminal("leave empty to autogenerate a secure one"));
  encrypt.Type("\n");
  const Outcome r = encrypt.Finish();
  ASSERT_EQ(r.status, 0) << r.terminal;
  std::smatch match;
  // One lowercase word followed by nine "-word" groups makes ten words; group 1 captures the whole
  // passphrase without the quotes.
  const std::regex generated(R"re(age: using autogenerated passphrase "([a-z]+(-[a-z]+){9})")re");
  ASSERT_TRUE(std::regex_search(r.terminal, match, generated)) << r.terminal;
  const std::string passphrase = match[1];
  // The batchpass plugin reads AGE_PASSPHRASE, so the generated words are checked without a
  // terminal.
  const Outcome opened =
      Encdec({"-d", "-j", "batchpass", Path("p.age")}, {}, {"AGE_PASSPHRASE=" + passphrase});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == ReadFile(plain_));
}

TEST_F(AgeToolTest, ATypedPassphraseIsConfirmedAndAgeReadsTheFile) {
  REQUIRE_AGE();
  const Streams on_terminal{Stream::kDevNull, Stream::kPipe, Stream::kTerminal};
  testing::Encdec encrypt(With("age", {"-p", "-o", Path("p.age"), plain_.string()}), on_terminal);
  // Encryption asks twice; each line is typed only after its own prompt appears.
  ASSERT_TRUE(encrypt.WaitForTerminal("Enter passphrase"));
  encrypt.Type("correct horse\n");
  ASSERT_TRUE(encrypt.WaitForTerminal("Confirm passphrase"));
  encrypt.Type("correct horse\n");
  ASSERT_EQ(encrypt.Finish().status, 0);
  // The reference age reads the passphrase from the terminal on standard input and standard error
  // while the plaintext goes to the pipe.
  testing::Encdec age({"-d", Path("p.age")}, {Stream::kTerminal, Stream::kPipe, Stream::kTerminal},
                      {}, {}, {}, AGE_PROGRAM);
  ASSERT_TRUE(age.WaitForTerminal("passphrase"));
  age.Type("correct horse\n");
  const Outcome opened = age.Finish();
  EXPECT_EQ(opened.status, 0) << opened.terminal;
  EXPECT_TRUE(opened.out == ReadFile(plain_));

  // A second run with different answers must exit 1 and leave the reason on the terminal.
  testing::Encdec mismatch(With("age", {"-p", "-o", Path("q.age"), plain_.string()}), on_terminal);
  ASSERT_TRUE(mismatch.WaitForTerminal("Enter passphrase"));
  mismatch.Type("one\n");
  ASSERT_TRUE(mismatch.WaitForTerminal("Confirm passphrase"));
  mismatch.Type("two\n");
  const Outcome refused = mismatch.Finish();
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.terminal, HasSubstr("passphrases didn't match"));
}

TEST_F(AgeToolTest, BatchpassTakesThePassphraseFromTheEnvironment) {
  REQUIRE_AGE();
  const std::string plain = ReadFile(plain_);
  // Work factor 10 keeps scrypt quick, and it is the value the maximum of 9 at the end is set
  // below.
  const Outcome sealed = Encdec({"-e", "-j", "batchpass", "-o", Path("b.age"), plain_.string()}, {},
                                {"AGE_PASSPHRASE=secret", "AGE_PASSPHRASE_WORK_FACTOR=10"});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  // An ordinary passphrase file: age asks for the passphrase and opens it.
  testing::Encdec age({"-d", Path("b.age")}, {Stream::kTerminal, Stream::kPipe, Stream::kTerminal},
                      {}, {}, {}, AGE_PROGRAM);
  ASSERT_TRUE(age.WaitForTerminal("passphrase"));
  age.Type("secret\n");
  EXPECT_TRUE(age.Finish().out == plain);
  // From a descriptor, its line end removed.
  Streams fd3;
  // The passphrase sent on descriptor 3 ends in a newline, which must be stripped for it to match
  // "secret".
  fd3.descriptor3 = "secret\n";
  testing::Encdec from_fd(With("age", {"-d", "-j", "batchpass", Path("b.age")}), fd3, {},
                          {"AGE_PASSPHRASE_FD=3"});
  const Outcome opened = from_fd.Finish();
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == plain);
  struct Case {
    std::vector<std::string> environment;
    std::string words;
  };
  // No passphrase at all, both sources set, a work factor outside 1 to 30, and a wrong passphrase
  // each exit 1.
  const std::vector<Case> refused = {
      {{}, "AGE_PASSPHRASE"},
      {{"AGE_PASSPHRASE=a", "AGE_PASSPHRASE_FD=3"}, "both set"},
      {{"AGE_PASSPHRASE=a", "AGE_PASSPHRASE_WORK_FACTOR=31"}, "from 1 to 30"},
      {{"AGE_PASSPHRASE=wrong"}, "passphrase"},
  };
  for (const Case& c : refused) {
    // The last environment entry is the one that tells the cases apart.
    SCOPED_TRACE(c.environment.empty() ? "none" : c.environment.back());
    const Outcome r = Encdec({"-d", "-j", "batchpass", Path("b.age")}, {}, c.environment);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.words));
    // A refusal must write no plaintext at all to standard output.
    EXPECT_THAT(r.out, IsEmpty());
  }
  // A limit below the file's work factor refuses it before any scrypt work.
  const Outcome costly = Encdec({"-d", "-j", "batchpass", Path("b.age")}, {},
                                {"AGE_PASSPHRASE=secret", "AGE_PASSPHRASE_MAX_WORK_FACTOR=9"});
  EXPECT_EQ(costly.status, 1);
}

// ---- age-keygen ---------------------------------------------------------------------

TEST_F(AgeToolTest, KeygenMatchesAgeKeygen) {
  REQUIRE_AGE();
  // With -o nothing goes to standard output; only the public-key line goes to standard error.
  const Outcome made = RunEncdec({"age-keygen", "-o", Path("new.txt")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, IsEmpty());
  const std::string theirs = Line(RunProgram(AGE_KEYGEN_PROGRAM, {"-y", Path("new.txt")}).out);
  EXPECT_EQ(made.err, "Public key: " + theirs + "\n");
  // Masking with perms::all compares only the permission bits with 0600.
  EXPECT_EQ(fs::status(Path("new.txt")).permissions() & fs::perms::all, fs::perms(0600));
  // -y of either program's key prints the same, from a file or standard input.
  EXPECT_EQ(RunEncdec({"age-keygen", "-y", key_.string()}).out, recipient_ + "\n");
  EXPECT_EQ(RunEncdec({"age-keygen", "-y"}, ReadFile(key_)).out, recipient_ + "\n");
  // To a pipe, the key goes to standard output and its public key to standard error.
  const Outcome piped = RunEncdec({"age-keygen"});
  EXPECT_THAT(piped.out, HasSubstr("AGE-SECRET-KEY-1"));
  EXPECT_THAT(piped.err, StartsWith("Public key: age1"));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string words;
  };
  // "-o key_" must refuse an existing file; the check after the loop shows key_ still holds a
  // secret key.
  const std::vector<Case> refused = {
      {{"-o", key_.string()}, "", 1, "file exists"},
      {{"-y", Path("absent")}, "", 1, "absent"},
      {{"-y", plain_.string()}, "", 1, "failed to parse input"},
      {{"-y"}, "# only a comment\n", 1, "failed to parse input"},
      {{"-y", key_.string(), key_.string()}, "", 1, "too many arguments"},
      {{"-x"}, "", 2, "flag provided but not defined: -x"},
  };
  for (const Case& c : refused) {
    // The first argument is enough to tell these cases apart.
    SCOPED_TRACE(c.args.front());
    const Outcome age = RunProgram(AGE_KEYGEN_PROGRAM, c.args, c.input);
    const Outcome ours = RunEncdec(With("age-keygen", c.args), c.input);
    EXPECT_EQ(age.status, c.status);
    EXPECT_EQ(ours.status, c.status) << ours.err;
    EXPECT_THAT(age.err, HasSubstr(c.words));
    EXPECT_THAT(ours.err, HasSubstr(c.words));
  }
  // Confirms the refused "-o key_" left the existing key in place.
  EXPECT_EQ(ReadFile(key_).find("AGE-SECRET-KEY-1") != std::string::npos, true);
}

TEST_F(AgeToolTest, KeygenPqMakesAHybridKeyThatDecrypts) {
  // No -o, so the hybrid key and its public-key comment go to standard output.
  const Outcome made = RunEncdec({"age-keygen", "-pq"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("AGE-SECRET-KEY-PQ-1"));
  EXPECT_THAT(made.out, HasSubstr("# public key: age1pq1"));
  box_.Write("pq.txt", made.out);
  const std::string recipient = Line(RunEncdec({"age-keygen", "-y", Path("pq.txt")}).out);
  // The public key printed on standard error must equal what -y derives from the saved file.
  EXPECT_EQ("Public key: " + recipient + "\n", made.err);
  // Combining -y with -pq must be refused with status 1.
  EXPECT_EQ(RunEncdec({"age-keygen", "-y", "-pq", Path("pq.txt")}).status, 1);
}

// ---- age-inspect -------------------------------------------------------------------

TEST_F(AgeToolTest, InspectBreaksTheSizeDown) {
  REQUIRE_AGE();
  struct Case {
    std::size_t size;
    bool armor;
  };
  // Sizes 0, 42, 65536, 65537 and 200000; armor is on only for the last two.
  const Case cases[] = {{0, false}, {42, false}, {65536, false}, {65537, true}, {200000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.armor ? " armored" : ""));
    // Each case rewrites the same file p, and i.age is overwritten too.
    const fs::path plain = box_.Write("p", SampleText(c.size));
    std::vector<std::string> args = {"-r", recipient_, "-o", Path("i.age"), plain.string()};
    if (c.armor) args.insert(args.begin(), "-a");
    ASSERT_EQ(Age(args).status, 0);
    const Outcome json = RunEncdec({"age-inspect", "--json", Path("i.age")});
    ASSERT_EQ(json.status, 0) << json.err;
    // Finds the first "field": followed by digits. Because digits are required, "armor" skips the
    // top-level "armor": false and reads the sizes entry.
    const auto number = [&json](const std::string& field) {
      std::smatch m;
      const std::regex pattern("\"" + field + "\": ([0-9]+)");
      EXPECT_TRUE(std::regex_search(json.out, m, pattern)) << field;
      return std::stoull(m[1]);
    };
    // Min and max payload both equal the plaintext size, so no padding is reported.
    EXPECT_EQ(number("min_payload"), c.size);
    EXPECT_EQ(number("max_payload"), c.size);
    // The parts must add up to the file, e.g. 1627 + 0 + 32 + 42 = 1701 in the post-quantum
    // example below.
    EXPECT_EQ(number("header") + number("armor") + number("overhead") + number("min_payload"),
              fs::file_size(Path("i.age")));
    EXPECT_EQ(number("armor") > 0, c.armor);
    EXPECT_THAT(json.out, HasSubstr("\"stanza_types\": [\n        \"X25519\"\n    ]"));
    EXPECT_THAT(json.out, HasSubstr("\"postquantum\": \"no\""));
    EXPECT_THAT(json.out, HasSubstr(c.armor ? "\"armor\": true" : "\"armor\": false"));
  }
  // Runs after the loop, so i.age is the last case, armored and 200000 bytes.
  const Outcome text = RunEncdec({"age-inspect", Path("i.age")});
  EXPECT_THAT(text.out, HasSubstr("This file is encrypted to the following recipient types:\n- "
                                  "\"X25519\""));
  EXPECT_THAT(text.out, HasSubstr("This file does NOT use post-quantum encryption."));
  EXPECT_THAT(text.out, HasSubstr("    Payload                   200000 bytes\n"));
  EXPECT_THAT(text.out, HasSubstr("Tip: for machine-readable output, use --json."));
}

TEST_F(AgeToolTest, InspectTellsPostQuantumFilesAndRefusesOthers) {
  ASSERT_EQ(RunEncdec({"age-keygen", "-pq", "-o", Path("pq.txt")}).status, 0);
  ASSERT_EQ(Encdec({"-e", "-i", Path("pq.txt"), "-o", Path("pq.age"), plain_.string()}).status, 0);
  // The ciphertext comes through standard input instead of a named file.
  const Outcome from_input = RunEncdec({"age-inspect", "--json"}, ReadFile(Path("pq.age")));
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_THAT(from_input.out, HasSubstr("\"postquantum\": \"yes\""));
  EXPECT_THAT(from_input.out, HasSubstr("\"mlkem768x25519\""));
  // The example of age-inspect(1): 42 bytes to one post-quantum recipient.
  box_.Write("secrets", SampleText(42));
  ASSERT_EQ(Encdec({"-e", "-i", Path("pq.txt"), "-o", Path("secrets.age"), Path("secrets")}).status,
            0);
  // The relative name, resolved in the sandbox root, is what the report prints as "secrets.age".
  const Outcome example = RunEncdec({"age-inspect", "secrets.age"}, {}, box_.Root());
  // Header 1627 plus overhead 32 plus payload 42 gives the 1701 total.
  EXPECT_EQ(example.out,
            "secrets.age is an age file, version \"age-encryption.org/v1\".\n\n"
            "This file is encrypted to the following recipient types:\n"
            "- \"mlkem768x25519\"\n\n"
            "This file uses post-quantum encryption.\n\n"
            "Size breakdown (assuming it decrypts successfully):\n\n"
            "    Header                      1627 bytes\n"
            "    Encryption overhead           32 bytes\n"
            "    Payload                       42 bytes\n"
            "                        -------------------\n"
            "    Total                       1701 bytes\n\n"
            "Tip: for machine-readable output, use --json.\n");
  // The exact JSON, four-space indents included, for the same file.
  EXPECT_EQ(
      RunEncdec({"age-inspect", "--json", "secrets.age"}, {}, box_.Root()).out,
      "{\n    \"version\": \"age-encryption.org/v1\",\n    \"postquantum\": \"yes\",\n"
      "    \"armor\": false,\n    \"stanza_types\": [\n        \"mlkem768x25519\"\n    ],\n"
      "    \"sizes\": {\n        \"header\": 1627,\n        \"armor\": 0,\n"
      "        \"overhead\": 32,\n        \"min_payload\": 42,\n        \"max_payload\": 42,\n"
      "        \"min_padding\": 0,\n        \"max_padding\": 0\n    }\n}\n");
  // A plain text file is refused with the "age-inspect: error: " prefix.
  const Outcome not_age = RunEncdec({"age-inspect", plain_.string()});
  EXPECT_EQ(not_age.status, 1);
  EXPECT_THAT(not_age.err, StartsWith("age-inspect: error: "));
  const std::string sealed = ReadFile(Path("pq.age"));
  // Keeps only what comes before the first "---", so the header lacks its closing line and
  // everything after it.
  box_.Write("cut.age", sealed.substr(0, sealed.find("---")));
  EXPECT_EQ(RunEncdec({"age-inspect", Path("cut.age")}).status, 1);
}

// ---- Started under age's names ------------------------------------------------------------

TEST_F(AgeToolTest, StartedAsAgeItIsThatTool) {
  REQUIRE_AGE();
  // Each link points at the encdec binary; the name it is started under must select the tool.
  for (const std::string name : {"age", "age-keygen", "age-inspect"}) {
    fs::create_symlink(EncdecBinary(), box_.Root() / name);
  }
  // Runs a link directly with no subcommand prefix, as a user of age would.
  const auto run = [this](const std::string& name, const std::vector<std::string>& args) {
    return RunProgram(box_.Root() / name, args);
  };
  ASSERT_EQ(run("age-keygen", {"-o", Path("linked.txt")}).status, 0);
  const std::string recipient = Line(run("age-keygen", {"-y", Path("linked.txt")}).out);
  // The link's -y must print what the reference age-keygen derives from the same file.
  EXPECT_EQ(recipient, Line(RunProgram(AGE_KEYGEN_PROGRAM, {"-y", Path("linked.txt")}).out));
  ASSERT_EQ(run("age", {"-r", recipient, "-o", Path("l.age"), plain_.string()}).status, 0);
  EXPECT_TRUE(Age({"-d", "-i", Path("linked.txt"), Path("l.age")}).out == ReadFile(plain_));
  EXPECT_THAT(run("age-inspect", {Path("l.age")}).out, HasSubstr("\"X25519\""));
  // Flag errors under the age name must exit 2 with age's wording.
  const Outcome wrong = run("age", {"-x"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_THAT(wrong.err, HasSubstr("flag provided but not defined: -x"));
}

}  // namespace
}  // namespace encdec::testing
