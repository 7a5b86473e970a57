// Every kind of key age 1.1.1 takes, through the built encdec program with
// the real age and ssh-keygen on the other side: SSH keys (plain and
// protected), lists of them as GitHub serves them, identity files protected
// by a passphrase.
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

class AgeKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(AGE_PROGRAM) && fs::exists(AGE_KEYGEN_PROGRAM))
        << "age is missing: run scripts/setup.sh";
    ASSERT_TRUE(fs::exists(SSH_KEYGEN_PROGRAM))
        << "ssh-keygen is missing: scripts/setup.sh installs openssh-client";
    plain_ = SampleText(70000);
    plain_file_ = box_.Write("plain", plain_);
  }

  fs::path Path(const std::string& name) const { return box_.Root() / name; }

  // A key from ssh-keygen ("ed25519", "rsa", "ecdsa"); bits for RSA.
  fs::path SshKeygen(const std::string& name, const std::string& type, int bits = 0,
                     const std::string& passphrase = "") {
    const fs::path file = Path(name);
    std::vector<std::string> args = {"-q", "-t", type, "-N", passphrase, "-f", file.string()};
    if (bits != 0) args.insert(args.end(), {"-b", std::to_string(bits)});
    const Outcome made = RunProgram(SSH_KEYGEN_PROGRAM, args);
    EXPECT_EQ(made.status, 0) << made.err;
    return file;
  }

  static std::string PublicLine(const fs::path& key) {
    std::string text = ReadFile(key.string() + ".pub");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Runs age on a terminal of its own and types the passphrase each time it
  // asks for one (asks times).
  static Outcome AgeOnATerminal(const std::vector<std::string>& args, const std::string& passphrase,
                                int asks) {
    Encdec age(args, {Stream::kTerminal, Stream::kTerminal, Stream::kTerminal}, {}, {}, {},
               AGE_PROGRAM);
    for (int ask = 1; ask <= asks; ++ask) {
      if (!age.WaitForTerminalCount("assphrase", static_cast<std::size_t>(ask))) break;
      age.Type(passphrase + "\n");
    }
    return age.Finish();
  }

  // age decrypts file with key (asking for passphrase when there is one).
  std::string AgeDecrypts(const fs::path& key, const fs::path& file,
                          const std::string& passphrase = "") {
    const fs::path out = Path("age.out");
    fs::remove(out);
    const std::vector<std::string> args = {"-d", "-i",         key.string(),
                                           "-o", out.string(), file.string()};
    const Outcome r =
        passphrase.empty() ? RunProgram(AGE_PROGRAM, args) : AgeOnATerminal(args, passphrase, 1);
    EXPECT_EQ(r.status, 0) << r.err << r.terminal;
    return fs::exists(out) ? ReadFile(out) : "";
  }

  Sandbox box_;
  std::string plain_;
  fs::path plain_file_;
};

// Each key type and size, plain and protected: age opens what encdec
// encrypts to the public key, and encdec opens what age encrypts to it.
TEST_F(AgeKeys, SshKeysBothWaysWithAge) {
  struct Case {
    std::string type;
    int bits;
    std::string passphrase;
  };
  const Case kCases[] = {
      {"ed25519", 0, ""},          {"ed25519", 0, "ed secret"}, {"rsa", 2048, ""},
      {"rsa", 2048, "rsa secret"}, {"rsa", 3072, ""},           {"rsa", 4096, "big secret"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string what = c.type + std::to_string(c.bits) + (c.passphrase.empty() ? "" : "+pw");
    SCOPED_TRACE(what);
    const fs::path key = SshKeygen("key" + std::to_string(n++), c.type, c.bits, c.passphrase);
    const fs::path ours = Path("ours.age");
    fs::remove(ours);
    const Outcome sealed = RunEncdec(
        {"encrypt", "-a", "age", "-r", PublicLine(key), "-o", ours.string(), plain_file_.string()});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_TRUE(AgeDecrypts(key, ours, c.passphrase) == plain_);

    const fs::path theirs = Path("theirs.age");
    fs::remove(theirs);
    const Outcome by_age = RunProgram(
        AGE_PROGRAM, {"-R", key.string() + ".pub", "-o", theirs.string(), plain_file_.string()});
    ASSERT_EQ(by_age.status, 0) << by_age.err;
    std::vector<std::string> args = {"decrypt",    "-a", "age", "-i",
                                     key.string(), "-o", "-",   theirs.string()};
    if (!c.passphrase.empty()) args.insert(args.begin() + 1, {"--password-env", "KEY_PASSPHRASE"});
    const Outcome opened = RunEncdec(args, {}, {}, {"KEY_PASSPHRASE=" + c.passphrase});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(opened.out == plain_);
  }
}

// A GitHub USER.keys list holds ECDSA keys too: they are skipped with a
// warning, as age skips them, and every usable key gets a stanza.
TEST_F(AgeKeys, AKeysListSkipsOtherKeyTypesWithAWarning) {
  const fs::path ed = SshKeygen("ed", "ed25519");
  const fs::path ecdsa = SshKeygen("ecdsa", "ecdsa");
  const fs::path rsa = SshKeygen("rsa", "rsa", 2048);
  const fs::path list = box_.Write(
      "user.keys", PublicLine(ed) + "\n" + PublicLine(ecdsa) + "\n" + PublicLine(rsa) + "\n");
  const Outcome sealed =
      RunEncdec({"encrypt", "-a", "age", "-R", list.string(), plain_file_.string()});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_THAT(sealed.err, HasSubstr("ignoring unsupported SSH key of type \"ecdsa-sha2-nistp256\" "
                                    "at line 2"));
  for (const fs::path& key : {ed, rsa}) {
    EXPECT_TRUE(AgeDecrypts(key, Path("plain.age")) == plain_) << key;
  }
}

// Keys age refuses are refused with the reason, and nothing is written.
TEST_F(AgeKeys, RefusedKeysSayWhy) {
  const fs::path small = SshKeygen("small", "rsa", 1024);
  const fs::path ecdsa = SshKeygen("ecdsa", "ecdsa");
  const std::pair<std::string, std::string> kCases[] = {
      {PublicLine(small), "1024 bits, fewer than the 2048"},
      {PublicLine(ecdsa), "its type is ecdsa-sha2-nistp256"},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5", "truncated"},
  };
  for (const auto& [recipient, reason] : kCases) {
    const Outcome r = RunEncdec({"encrypt", "-a", "age", "-r", recipient, plain_file_.string()});
    EXPECT_EQ(r.status, 1) << recipient;
    EXPECT_THAT(r.err, HasSubstr(reason));
    EXPECT_FALSE(fs::exists(Path("plain.age")));
  }
}

// A protected key is asked for only when the file has a stanza with its tag:
// here there is no terminal and no password option, so asking would fail.
TEST_F(AgeKeys, AProtectedKeyIsAskedForOnlyWhenTheFileIsForIt) {
  const fs::path locked = SshKeygen("locked", "ed25519", 0, "never typed");
  const fs::path open = SshKeygen("open", "rsa", 2048);
  SshKeygen("stranger", "ed25519");
  const Outcome sealed = RunEncdec({"encrypt", "-a", "age", "-r", PublicLine(open), "-o",
                                    Path("for-open.age").string(), plain_file_.string()});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  const Outcome opened = RunEncdec({"decrypt", "-a", "age", "-i", locked.string(), "-i",
                                    open.string(), "-o", "-", Path("for-open.age").string()});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == plain_);

  // A key that does not fit: the message says what the file is for.
  const Outcome other = RunEncdec(
      {"decrypt", "-i", Path("stranger").string(), "-o", "-", Path("for-open.age").string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_THAT(other.err, HasSubstr("it is for an SSH key (ssh-rsa tag "));

  // For the locked key, with the wrong passphrase: said so, nothing written.
  RunEncdec({"encrypt", "-a", "age", "-r", PublicLine(locked), "-o",
             Path("for-locked.age").string(), plain_file_.string()});
  const Outcome wrong = RunEncdec({"decrypt", "-a", "age", "-p", "guess", "-i", locked.string(),
                                   "-o", Path("out").string(), Path("for-locked.age").string()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("incorrect passphrase"));
  EXPECT_FALSE(fs::exists(Path("out")));
}

// Identity files protected by a passphrase: encdec keygen --passphrase
// writes what age reads, and encdec reads what "age-keygen | age -p" writes,
// armored or binary.
TEST_F(AgeKeys, ProtectedIdentityFilesBothWaysWithAge) {
  const std::string passphrase = "identity passphrase";
  const std::vector<std::string> environment = {"KEY_PASSPHRASE=" + passphrase};
  const fs::path ours = Path("ours.key.age");
  const Outcome made =
      RunEncdec({"keygen", "--passphrase", "--password-env", "KEY_PASSPHRASE", "-o", ours.string()},
                {}, {}, environment);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(ReadFile(ours), ::testing::StartsWith("-----BEGIN AGE ENCRYPTED FILE-----"));
  EXPECT_EQ(fs::status(ours).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string recipient = made.err.substr(made.err.find("age1"), 62);
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "age", "-r", recipient, plain_file_.string()}).status, 0);
  EXPECT_TRUE(AgeDecrypts(ours, Path("plain.age"), passphrase) == plain_);

  const fs::path their_key = Path("their.key");
  ASSERT_EQ(RunProgram(AGE_KEYGEN_PROGRAM, {"-o", their_key.string()}).status, 0);
  const std::string their_recipient = [&] {
    std::string text = RunProgram(AGE_KEYGEN_PROGRAM, {"-y", their_key.string()}).out;
    return text.substr(0, text.find('\n'));
  }();
  const fs::path sealed = Path("for-them.age");
  ASSERT_EQ(
      RunProgram(AGE_PROGRAM, {"-r", their_recipient, "-o", sealed.string(), plain_file_.string()})
          .status,
      0);
  for (const bool armored : {true, false}) {
    SCOPED_TRACE(armored ? "armored" : "binary");
    const fs::path theirs = Path(armored ? "theirs.asc" : "theirs.bin");
    std::vector<std::string> args = {"-p", "-o", theirs.string(), their_key.string()};
    if (armored) args.insert(args.begin(), "-a");
    const Outcome protect = AgeOnATerminal(args, passphrase, 2);
    ASSERT_EQ(protect.status, 0) << protect.terminal;
    const Outcome opened = RunEncdec({"decrypt", "-a", "age", "--password-env", "KEY_PASSPHRASE",
                                      "-i", theirs.string(), "-o", "-", sealed.string()},
                                     {}, {}, environment);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(opened.out == plain_);
    const Outcome listed = RunEncdec(
        {"keygen", "-y", theirs.string(), "--password-env", "KEY_PASSPHRASE"}, {}, {}, environment);
    EXPECT_EQ(listed.out, their_recipient + "\n");
  }
  // Not asked for when another identity opens the file first (here there is
  // no terminal and no password option to ask with).
  const Outcome unasked = RunEncdec({"decrypt", "-a", "age", "-i", their_key.string(), "-i",
                                     ours.string(), "-o", "-", sealed.string()});
  EXPECT_EQ(unasked.status, 0) << unasked.err;
  EXPECT_TRUE(unasked.out == plain_);
  const Outcome wrong = RunEncdec({"decrypt", "-a", "age", "-p", "not it", "-i", ours.string(),
                                   "-o", Path("out").string(), Path("plain.age").string()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("Incorrect passphrase"));
  EXPECT_FALSE(fs::exists(Path("out")));
}

}  // namespace
}  // namespace encdec::testing
