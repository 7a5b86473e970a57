// age plugins through the built encdec program, with the test plugin
// (tests/plugin) on PATH and the real age on the other side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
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
  // Beside a post-quantum recipient it is asked for its labels before it is
  // judged, and it states the same ones.
  const fs::path pq_key = Path("pq.txt");
  ASSERT_EQ(Encdec({"keygen", "--pq", "-o", pq_key.string()}).status, 0);
  std::string pq = Encdec({"keygen", "-y", pq_key.string()}).out;
  pq = pq.substr(0, pq.find('\n'));
  const Outcome both = Encdec({"encrypt", "-a", "age", "-r", recipient_, "-r", pq, "-o",
                               Path("both.age").string(), plain_file_.string()},
                              "labels");
  EXPECT_EQ(both.status, 0) << both.err;
  const Outcome opened =
      Encdec({"decrypt", "-a", "age", "-i", pq_key.string(), "-o", "-", Path("both.age").string()});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == plain_);
}

// A stanza a plugin returns is checked as every age reader checks it, before
// anything is written: one no reader accepts would make the file unreadable
// to its other recipients too.
TEST_F(AgePlugin, StanzasNoReaderAcceptsAreRefusedBeforeWriting) {
  const Outcome native = RunProgram(AGE_KEYGEN_PROGRAM, {"-y", native_.string()});
  const std::string x25519 = native.out.substr(0, native.out.find('\n'));
  const std::pair<std::string, std::string> kModes[] = {
      {"ctlarg", "wrote a message with an argument that is not visible ASCII"},
      {"scrypt", "returned a passphrase (scrypt) stanza, which a plugin may not"},
  };
  for (const auto& [mode, reason] : kModes) {
    SCOPED_TRACE(mode);
    const Outcome sealed = Encdec({"encrypt", "-a", "age", "-r", recipient_, "-r", x25519, "-o",
                                   Path("out.age").string(), plain_file_.string()},
                                  mode);
    EXPECT_EQ(sealed.status, 1);
    EXPECT_THAT(sealed.err, HasSubstr("age-plugin-encdectest " + reason));
    EXPECT_FALSE(fs::exists(Path("out.age")));
  }
}

// The time a plugin may take is bounded in all, not only at one stretch: one
// that trickles out a byte now and then is stopped too.
TEST_F(AgePlugin, APluginThatTricklesIsStoppedInAll) {
  std::vector<std::string> environment = Environment("trickle");
  environment.push_back("ENCDEC_PLUGIN_TIMEOUT=1");
  const Outcome sealed = RunEncdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                    Path("out.age").string(), plain_file_.string()},
                                   {}, {}, environment);
  EXPECT_EQ(sealed.status, 1);
  EXPECT_THAT(sealed.err, HasSubstr("age-plugin-encdectest took more than 3 seconds in all"));
  EXPECT_FALSE(fs::exists(Path("out.age")));
}

// Whether a process is gone (a zombie nobody reaps counts as gone).
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t state = stat.rfind(')') + 2;
  return state < stat.size() && stat[state] == 'Z';
}

// The processes the plugin noted, once it has noted count of them.
std::vector<pid_t> NotedPids(const fs::path& file, std::size_t count) {
  std::vector<pid_t> pids;
  for (int wait = 0; wait < 200 && pids.size() < count; ++wait) {
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pids.clear();
    std::istringstream lines(fs::exists(file) ? ReadFile(file) : "");
    for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
  }
  return pids;
}

// A plugin that dies while a child of its own holds its output open ends the
// exchange at once, and the child goes with it.
TEST_F(AgePlugin, APluginsChildrenEndWithIt) {
  const fs::path pids = Path("pids");
  std::vector<std::string> environment = Environment("orphan");
  environment.push_back("AGE_PLUGIN_ENCDECTEST_PIDS=" + pids.string());
  environment.push_back("ENCDEC_PLUGIN_TIMEOUT=60");
  const Outcome sealed = RunEncdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                    Path("out.age").string(), plain_file_.string()},
                                   {}, {}, environment);
  EXPECT_EQ(sealed.status, 1);
  EXPECT_THAT(sealed.err, HasSubstr("age-plugin-encdectest ended before finishing its exchange "
                                    "(it was killed by signal 6"));
  EXPECT_FALSE(fs::exists(Path("out.age")));
  const std::vector<pid_t> noted = NotedPids(pids, 2);
  ASSERT_EQ(noted.size(), 2u);
  for (int wait = 0; wait < 100 && !Gone(noted[1]); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Gone(noted[1])) << "the plugin's child " << noted[1] << " still runs";
  if (!Gone(noted[1])) ::kill(noted[1], SIGKILL);
}

// Ctrl-C, kill and logout end the run while a plugin is silent, long before
// its time is up, and the plugin with it.
TEST_F(AgePlugin, StopSignalsEndTheRunWhileAPluginIsSilent) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const fs::path pids = Path("pids" + std::to_string(signal_number));
    std::vector<std::string> environment = Environment("hang");
    environment.push_back("AGE_PLUGIN_ENCDECTEST_PIDS=" + pids.string());
    environment.push_back("ENCDEC_PLUGIN_TIMEOUT=300");
    encdec::testing::Encdec run({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                 Path("out.age").string(), plain_file_.string()},
                                {}, {}, environment);
    ASSERT_TRUE(run.WaitUntilCatching(signal_number));
    const std::vector<pid_t> noted = NotedPids(pids, 1);
    ASSERT_EQ(noted.size(), 1u);
    const auto sent = std::chrono::steady_clock::now();
    run.Signal(signal_number);
    const Outcome outcome = run.Finish();
    // Not a measure of speed: without the stop, the run would last 300 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(30));
    EXPECT_EQ(outcome.status, 128 + signal_number) << outcome.err;
    EXPECT_FALSE(fs::exists(Path("out.age")));
    EXPECT_TRUE(Gone(noted[0]));
  }
}

// A plugin gets neither the variable --password-env names nor the
// descriptor --password-fd names.
TEST_F(AgePlugin, PasswordsDoNotReachPlugins) {
  ASSERT_EQ(Encdec({"encrypt", "-a", "age", "-r", recipient_, "-o", Path("good.age").string(),
                    plain_file_.string()})
                .status,
            0);
  std::vector<std::string> environment = Environment("environment");
  environment.push_back("ENCDEC_TEST_SECRET=not for plugins");
  const std::vector<std::string> decrypt = {
      "decrypt", "-a", "age", "-i", identity_.string(), "-o", "-", Path("good.age").string()};
  std::vector<std::string> by_variable = decrypt;
  by_variable.insert(by_variable.end(), {"--password-env", "ENCDEC_TEST_SECRET"});
  encdec::testing::Encdec variable(by_variable, {}, {}, environment);
  Outcome outcome = variable.Finish();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("ENCDEC_PLUGIN_TIMEOUT=3"));
  EXPECT_THAT(outcome.err, ::testing::Not(HasSubstr("ENCDEC_TEST_SECRET")));

  std::vector<std::string> by_descriptor = decrypt;
  by_descriptor.insert(by_descriptor.end(), {"--password-fd", "3"});
  Streams streams;
  streams.descriptor3 = "not for plugins\n";
  encdec::testing::Encdec descriptor(by_descriptor, streams, {}, environment);
  outcome = descriptor.Finish();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("descriptors:.\n"));
}

// ENCDEC_PLUGIN_TIMEOUT takes a number of seconds from 1 up; anything else is
// refused with a message when a plugin is to run, not taken for the default.
TEST_F(AgePlugin, AnInvalidTimeoutIsRefused) {
  for (const std::string value : {"0", "-1", "ten", "1e3", ""}) {
    SCOPED_TRACE(value);
    std::vector<std::string> environment = Environment();
    environment.push_back("ENCDEC_PLUGIN_TIMEOUT=" + value);
    const Outcome sealed = RunEncdec({"encrypt", "-a", "age", "-r", recipient_, "-o",
                                      Path("out.age").string(), plain_file_.string()},
                                     {}, {}, environment);
    EXPECT_EQ(sealed.status, 1);
    EXPECT_THAT(sealed.err, HasSubstr("ENCDEC_PLUGIN_TIMEOUT is \"" + value +
                                      "\", which is not a number of seconds from 1 to 86400"));
    EXPECT_FALSE(fs::exists(Path("out.age")));
  }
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
