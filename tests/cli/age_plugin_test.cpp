// age plugins through the built encdec program, with the test plugin
// (tests/plugin) on PATH and the real age on the other side.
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

const std::string kPlugin = std::string(TEST_PLUGIN_FOLDER) + "/age-plugin-encdectest";

class AgePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(AGE_PROGRAM)) << "age is missing: run scripts/setup.sh";
    ASSERT_TRUE(fs::exists(kPlugin));
    const Outcome keys = RunProgram(kPlugin, {"--generate"});
    ASSERT_EQ(keys.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < keys.out.size();) {
      const std::size_t end = keys.out.find('\n', at);
      lines.push_back(keys.out.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    recipient_ = lines[0];
    identity_ = box_.Write("plugin-identity.txt", lines[1] + "\n");
    native_ = box_.Write("native-identity.txt", lines[2] + "\n");
    plain_ = SampleText(3000);
    plain_file_ = box_.Write("plain", plain_);
  }

  // PATH with the test plugin's folder first; mode sets the plugin's behaviour.
  static std::vector<std::string> Environment(const std::string& mode = "") {
    return {"PATH=" + std::string(TEST_PLUGIN_FOLDER) + ":/usr/bin:/bin",
            "AGE_PLUGIN_ENCDECTEST_MODE=" + mode, "ENCDEC_PLUGIN_TIMEOUT=3"};
  }

  Outcome Encdec(const std::vector<std::string>& args, const std::string& mode = "") {
    return RunEncdec(args, {}, {}, Environment(mode));
  }

  Outcome Age(const std::vector<std::string>& args) {
    encdec::testing::Encdec age(args, {}, {}, Environment(), {}, AGE_PROGRAM);
    return age.Finish();
  }

  fs::path Path(const std::string& name) const { return box_.Root() / name; }

  Sandbox box_;
  std::string recipient_;
  fs::path identity_;
  fs::path native_;
  std::string plain_;
  fs::path plain_file_;
};

// What encdec encrypts to the plugin's recipient, age opens through the
// plugin (and with the same key as a native identity), and the reverse.
TEST_F(AgePlugin, BothWaysWithAge) {
  const Outcome sealed = Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                 Path("ours.age").string(), plain_file_.string()});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  for (const fs::path& key : {identity_, native_}) {
    const Outcome opened = Age({"-d", "-i", key.string(), Path("ours.age").string()});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(opened.out == plain_) << key;
  }
  const Outcome by_age =
      Age({"-r", recipient_, "-o", Path("theirs.age").string(), plain_file_.string()});
  ASSERT_EQ(by_age.status, 0) << by_age.err;
  const Outcome opened = Encdec(
      {"decrypt", "-a", "age", "-i", identity_.string(), "-o", "-", Path("theirs.age").string()});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == plain_);
}

// encdec age takes plugins as age does: their recipients with -r, their
// identities with -i, and -j NAME for the default identity.
TEST_F(AgePlugin, EncdecAgeTakesPluginsAsAgeDoes) {
  const Outcome sealed =
      Encdec({"age", "-r", recipient_, "-o", Path("ours.age").string(), plain_file_.string()});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  const Outcome opened = Encdec({"age", "-d", "-i", identity_.string(), Path("ours.age").string()});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == plain_);
  std::vector<std::string> environment = Environment();
  environment.push_back("AGE_PLUGIN_ENCDECTEST_DEFAULT=" + ReadFile(native_).substr(0, 74));
  const Outcome by_default =
      RunEncdec({"age", "-d", "-j", "encdectest", Path("ours.age").string()}, {}, {}, environment);
  EXPECT_EQ(by_default.status, 0) << by_default.err;
  EXPECT_TRUE(by_default.out == plain_);
}

// --plugin NAME: the plugin's default identity, the key it finds by itself; age -j
// opens the same file the same way.
TEST_F(AgePlugin, ThePluginsDefaultIdentity) {
  ASSERT_EQ(Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o", Path("ours.age").string(),
                    plain_file_.string()})
                .status,
            0);
  std::vector<std::string> environment = Environment();
  environment.push_back("AGE_PLUGIN_ENCDECTEST_DEFAULT=" + ReadFile(native_).substr(0, 74));
  const Outcome ours = RunEncdec(
      {"decrypt", "-a", "age", "--plugin", "encdectest", "-o", "-", Path("ours.age").string()}, {},
      {}, environment);
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_TRUE(ours.out == plain_);
  encdec::testing::Encdec age({"-d", "-j", "encdectest", Path("ours.age").string()}, {}, {},
                              environment, {}, AGE_PROGRAM);
  const Outcome theirs = age.Finish();
  EXPECT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_TRUE(theirs.out == plain_);
  const Outcome bad =
      Encdec({"decrypt", "-a", "age", "--plugin", "../x", Path("ours.age").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("is not a plugin name"));
}

// A plugin that hangs, dies, writes garbage, floods its output or reports an
// error ends the run with a message that says so, and nothing is written.
TEST_F(AgePlugin, MisbehavingPluginsEndTheRunAndWriteNothing) {
  ASSERT_EQ(Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o", Path("good.age").string(),
                    plain_file_.string()})
                .status,
            0);
  const std::pair<std::string, std::string> kModes[] = {
      {"hang", "took more than 3 seconds to answer"},
      {"crash", "ended before finishing its exchange (it was killed by signal 6"},
      {"garbage", "wrote something that is not a protocol message"},
      {"flood", "wrote a line longer than"},
      {"error", "reported an error (internal): the test key is unavailable"},
  };
  for (const auto& [mode, reason] : kModes) {
    SCOPED_TRACE(mode);
    const Outcome sealed = Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                   Path("out.age").string(), plain_file_.string()},
                                  mode);
    EXPECT_EQ(sealed.status, 1);
    EXPECT_THAT(sealed.err, HasSubstr("age-plugin-encdectest " + reason));
    EXPECT_FALSE(fs::exists(Path("out.age")));
    const Outcome opened = Encdec({"decrypt", "-a", "age", "-i", identity_.string(), "-o",
                                   Path("out").string(), Path("good.age").string()},
                                  mode);
    EXPECT_EQ(opened.status, 1);
    EXPECT_THAT(opened.err, HasSubstr("age-plugin-encdectest " + reason));
    EXPECT_FALSE(fs::exists(Path("out")));
  }
}

// Commands the client does not know are answered "unsupported", messages are
// shown, and the exchange goes on.
TEST_F(AgePlugin, UnknownCommandsAndMessagesAreAnswered) {
  for (const std::string mode : {"unknown", "msg"}) {
    SCOPED_TRACE(mode);
    fs::remove(Path("plain.age"));
    const Outcome sealed =
        Encdec({"encrypt", "-a", "age", "-r", recipient_, plain_file_.string()}, mode);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    const Outcome opened = Encdec(
        {"decrypt", "-a", "age", "-i", identity_.string(), "-o", "-", Path("plain.age").string()},
        mode);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(opened.out == plain_);
    if (mode == "msg") {
      EXPECT_THAT(opened.err, HasSubstr("age-plugin-encdectest: Touch the test key"));
    }
  }
}

// Confirmations and secrets are asked on the terminal; the plugin decides
// what a refusal means. Without a terminal the request fails.
TEST_F(AgePlugin, ConfirmationsAndSecretsOnTheTerminal) {
  ASSERT_EQ(Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o", Path("good.age").string(),
                    plain_file_.string()})
                .status,
            0);
  struct Case {
    std::string mode;
    std::string question;
    std::string answer;
    int status;
  };
  const Case kCases[] = {
      {"confirm", "Use the test key?", "Use it", 0},
      {"confirm", "Use the test key?", "Skip", 1},
      {"secret", "PIN of the test key", "1234", 0},
      {"secret", "PIN of the test key", "0000", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode + " " + c.answer);
    fs::remove(Path("out"));
    encdec::testing::Encdec run({"decrypt", "-a", "age", "-i", identity_.string(), "-o",
                                 Path("out").string(), Path("good.age").string()},
                                {Stream::kPipe, Stream::kPipe, Stream::kTerminal}, {},
                                Environment(c.mode));
    ASSERT_TRUE(run.WaitForTerminal(c.question));
    run.Type(c.answer + "\n");
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, c.status) << outcome.terminal;
    EXPECT_EQ(fs::exists(Path("out")), c.status == 0);
    if (c.status == 0) {
      EXPECT_TRUE(ReadFile(Path("out")) == plain_);
    }
  }
  // No terminal to ask on: the plugin is told so, and refuses.
  const Outcome unasked = Encdec({"decrypt", "-a", "age", "-i", identity_.string(), "-o",
                                  Path("out2").string(), Path("good.age").string()},
                                 "secret");
  EXPECT_EQ(unasked.status, 1);
  EXPECT_THAT(unasked.err, HasSubstr("wrong PIN for the test key"));
  EXPECT_FALSE(fs::exists(Path("out2")));
}

// Labels: a plugin recipient stating "postquantum" is not mixed with a
// classic X25519 recipient.
TEST_F(AgePlugin, RecipientsWithOtherLabelsAreNotMixed) {
  const Outcome native = RunProgram(AGE_KEYGEN_PROGRAM, {"-y", native_.string()});
  const std::string x25519 = native.out.substr(0, native.out.find('\n'));
  const Outcome sealed = Encdec(
      {"encrypt", "-a", "age", "-r", recipient_, "-r", x25519, plain_file_.string()}, "labels");
  EXPECT_EQ(sealed.status, 1);
  EXPECT_THAT(sealed.err, HasSubstr("cannot share a file"));
  EXPECT_FALSE(fs::exists(Path("plain.age")));
  // Alone, the same plugin recipient is fine.
  EXPECT_EQ(
      Encdec({"encrypt", "-a", "age", "-r", recipient_, plain_file_.string()}, "labels").status, 0);
}

// Plugin names that could name another program are refused before anything
// runs; a plugin is looked for only in PATH's absolute folders.
TEST_F(AgePlugin, OnlyPluginsOnPathWithValidNamesRun) {
  const std::pair<std::vector<std::string>, std::string> kCases[] = {
      {{"encrypt", "-a", "age", "-r", "age1../../bin/sh1qqqqqqqqqqqq", plain_file_.string()},
       "plugin name of this recipient is not valid"},
      {{"decrypt", "-a", "age", "-i",
        box_.Write("bad-name.txt", "AGE-PLUGIN-A/B-1QQQQQQQQQQQQ\n").string(), "x.age"},
       "plugin name of this identity is not valid"},
  };
  for (const auto& [args, reason] : kCases) {
    const Outcome r = Encdec(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(reason));
  }
  // In the working folder and a relative PATH entry, the plugin is not found.
  const Outcome relative = RunEncdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                      Path("r.age").string(), plain_file_.string()},
                                     {}, TEST_PLUGIN_FOLDER, {"PATH=.:/usr/bin:/bin"});
  EXPECT_EQ(relative.status, 1);
  EXPECT_THAT(relative.err, HasSubstr("age-plugin-encdectest was not found in PATH"));
  EXPECT_FALSE(fs::exists(Path("r.age")));
}

}  // namespace
}  // namespace encdec::testing
