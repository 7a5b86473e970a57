/*
 * Tests the planner: PlanJobs turns a JobRequest into jobs (source, destination, algorithm), a
 * skipped count, refusals and a byte total; PlanIdentification lists files for identify; PlanRun
 * derives what a run needs; the Check functions refuse requests with UsageError or RequestFailure.
 * Shown renders a job as one relative string, so each case lists its expected jobs compactly.
 * PlannerTree builds a fixed folder of seven files, each holding "content", so a plan's byte total
 * is 7 per job. Refusal runs every check in a fixed order and returns the first message, with its
 * kind as prefix.
 */
#include "jobs/planner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/age_settings.h"
#include "jobs/formats.h"
#include "testing/sandbox.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

const Algorithm* Named(const char* item) {
  // AlgorithmNamed returns a reference, hence the address; an unknown item throws UsageError, as
  // the last refusal test shows.
  return &AlgorithmNamed(item);
}

// What a job does, relative to root (unless empty): "SOURCE -> DEST (ITEM)", with "-"
// for a standard stream and "?" for an algorithm told from the file.
std::string Shown(const Job& job, const fs::path& root) {
  // lexically_relative compares paths as text, without touching the file system, and an empty path
  // stands for a standard stream.
  const auto relative = [&root](const fs::path& path) {
    if (path.empty()) return std::string("-");
    return root.empty() ? path.string() : path.lexically_relative(root).string();
  };
  // A null algorithm is shown as "?", meaning the file is to be identified.
  return relative(job.source) + " -> " + relative(job.dest) + " (" +
         (job.algorithm != nullptr ? std::string(job.algorithm->item) : "?") + ")";
}

std::vector<std::string> Shown(const JobPlan& plan, const fs::path& root) {
  std::vector<std::string> shown;
  for (const Job& job : plan.jobs) shown.push_back(Shown(job, root));
  return shown;
}

// A folder as encdec's users leave them: plain files, results of earlier
// runs, legacy files of two algorithms with one original name, and an age file.
class PlannerTree : public ::testing::Test {
 protected:
  PlannerTree() {
    // Creates d and d/sub before the files are written into them.
    box_.Folder("d/sub");
    for (const char* name :
         {"d/a.txt", "d/a.txtTea.ENCRYPTED", "d/b.txt.DECRYPTED", "d/c.age",
          "d/copyrightBlowFish.ENCRYPTED", "d/copyrightGost.ENCRYPTED", "d/sub/e.bin"}) {
      // Each file holds the 7 bytes of "content".
      box_.Write(name, "content");
    }
  }

  // A recursive request over the folder d, with the given direction and algorithm.
  JobRequest Folder(Direction direction, const Algorithm* algorithm) const {
    JobRequest request;
    request.direction = direction;
    request.algorithm = algorithm;
    request.files = {box_.Root() / "d"};
    request.recursive = true;
    return request;
  }

  testing::Sandbox box_;
};

// Which files a folder gives, which algorithm each is read with and what its
// result is called, for each kind of request.
TEST_F(PlannerTree, AFolderGivesTheFilesAlgorithmsAndNamesTheRulesSay) {
  // Takes the request by value and returns a copy with conversion and names_first set.
  const auto convert = [](JobRequest request, bool names_first) {
    request.convert = true;
    request.names_first = names_first;
    return request;
  };
  struct Case {
    const char* name;
    JobRequest request;
    std::vector<std::string> jobs;
    std::size_t skipped;
  };
  // Of the seven files, encrypting keeps only a.txt and e.bin, skipping 5; decrypting skips only
  // b.txt.DECRYPTED; converting also skips c.age, for 2.
  const Case cases[] = {
      {"encrypting leaves every earlier result out",
       Folder(Direction::kEncrypt, Named("Tea")),
       {"d/a.txt -> d/a.txtTea.ENCRYPTED (Tea)", "d/sub/e.bin -> d/sub/e.binTea.ENCRYPTED (Tea)"},
       5},
      {"decrypting with -a reads every file but the decrypted ones with it",
       Folder(Direction::kDecrypt, Named("Tea")),
       {"d/a.txt -> d/a.txt.DECRYPTED (Tea)",
        "d/a.txtTea.ENCRYPTED -> d/a.txtTea.ENCRYPTED.DECRYPTED (Tea)",
        "d/c.age -> d/c.age.DECRYPTED (Tea)",
        "d/copyrightBlowFish.ENCRYPTED -> d/copyrightBlowFish.ENCRYPTED.DECRYPTED (Tea)",
        "d/copyrightGost.ENCRYPTED -> d/copyrightGost.ENCRYPTED.DECRYPTED (Tea)",
        "d/sub/e.bin -> d/sub/e.bin.DECRYPTED (Tea)"},
       1},
      {"decrypting without an algorithm reads each as its name says, or identifies it",
       Folder(Direction::kDecrypt, nullptr),
       {"d/a.txt -> d/a.txt.DECRYPTED (?)",
        "d/a.txtTea.ENCRYPTED -> d/a.txtTea.ENCRYPTED.DECRYPTED (Tea)", "d/c.age -> d/c (age)",
        "d/copyrightBlowFish.ENCRYPTED -> d/copyrightBlowFish.ENCRYPTED.DECRYPTED (BlowFish)",
        "d/copyrightGost.ENCRYPTED -> d/copyrightGost.ENCRYPTED.DECRYPTED (Gost)",
        "d/sub/e.bin -> d/sub/e.bin.DECRYPTED (?)"},
       1},
      {"converting leaves age files out; a name that carries its algorithm keeps NAME.age",
       convert(Folder(Direction::kDecrypt, nullptr), false),
       {"d/a.txt -> d/a.txt.2.age (?)", "d/a.txtTea.ENCRYPTED -> d/a.txt.age (Tea)",
        "d/copyrightBlowFish.ENCRYPTED -> d/copyright.age (BlowFish)",
        "d/copyrightGost.ENCRYPTED -> d/copyright.Gost.age (Gost)",
        "d/sub/e.bin -> d/sub/e.bin.age (?)"},
       2},
      {"converting with -a reads every file with it, and names the others by it",
       convert(Folder(Direction::kDecrypt, Named("Tea")), false),
       {"d/a.txt -> d/a.txt.Tea.age (Tea)", "d/a.txtTea.ENCRYPTED -> d/a.txt.age (Tea)",
        "d/copyrightBlowFish.ENCRYPTED -> d/copyright.age (Tea)",
        "d/copyrightGost.ENCRYPTED -> d/copyright.Tea.age (Tea)",
        "d/sub/e.bin -> d/sub/e.bin.age (Tea)"},
       2},
      {"converting with a default reads named files as their names say",
       convert(Folder(Direction::kDecrypt, Named("Tea")), true),
       {"d/a.txt -> d/a.txt.Tea.age (Tea)", "d/a.txtTea.ENCRYPTED -> d/a.txt.age (Tea)",
        "d/copyrightBlowFish.ENCRYPTED -> d/copyright.age (BlowFish)",
        "d/copyrightGost.ENCRYPTED -> d/copyright.Gost.age (Gost)",
        "d/sub/e.bin -> d/sub/e.bin.age (Tea)"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobPlan plan = PlanJobs(c.request);
    // Directory iteration order is unspecified, so the jobs are compared unordered.
    EXPECT_THAT(Shown(plan, box_.Root()), ::testing::UnorderedElementsAreArray(c.jobs));
    EXPECT_EQ(plan.skipped, c.skipped);
    EXPECT_TRUE(plan.refused.empty());
    // For example, 2 jobs give 2 * 7 = 14 bytes.
    EXPECT_EQ(plan.bytes, c.jobs.size() * std::string("content").size());
  }
}

// Files named as such are taken whatever their names say; an age file given
// to convert with a default is converted already, and skipped.
TEST_F(PlannerTree, NamedFilesAreTakenAsGivenOnceEach) {
  JobRequest request;
  request.direction = Direction::kEncrypt;
  request.algorithm = Named("Tea");
  const fs::path a = box_.Root() / "d/a.txt";
  // d/sub/../a.txt names the same file as a and yields no second job, and the empty path is
  // refused rather than planned.
  request.files = {a, box_.Root() / "d/sub/../a.txt", box_.Root() / "d/c.age", ""};
  JobPlan plan = PlanJobs(request);
  EXPECT_THAT(Shown(plan, box_.Root()),
              ::testing::ElementsAre("d/a.txt -> d/a.txtTea.ENCRYPTED (Tea)",
                                     "d/c.age -> d/c.ageTea.ENCRYPTED (Tea)"));
  ASSERT_EQ(plan.refused.size(), 1u);
  // The refusal reason carries the path in quotes, here empty.
  EXPECT_EQ(plan.refused.front().reason, "Cannot open '': No such file or directory");

  request.direction = Direction::kDecrypt;
  request.convert = true;
  request.names_first = true;
  request.algorithm = nullptr;
  // With convert and names_first, c.age is already an age file and counts as skipped.
  request.files = {box_.Root() / "d/c.age", box_.Root() / "d/copyrightGost.ENCRYPTED"};
  plan = PlanJobs(request);
  EXPECT_THAT(Shown(plan, box_.Root()),
              ::testing::ElementsAre("d/copyrightGost.ENCRYPTED -> d/copyright.age (Gost)"));
  EXPECT_EQ(plan.skipped, 1u);
}

// identify reads every file of a folder, earlier results and age files too,
// and answers each name given, as often as it is given, even one that names
// nothing (its answer says why it cannot tell).
TEST_F(PlannerTree, IdentificationTakesEveryFileAndEveryNameGiven) {
  JobRequest request;
  request.direction = Direction::kDecrypt;
  // A missing name still gets a job, whose answer says why nothing can be told.
  request.files = {box_.Root() / "d", box_.Root() / "missing"};
  request.recursive = true;
  JobPlan plan = PlanIdentification(request);
  EXPECT_THAT(Shown(plan, box_.Root()),
              ::testing::UnorderedElementsAre(
                  "d/a.txt -> d/a.txt.DECRYPTED (?)",
                  "d/a.txtTea.ENCRYPTED -> d/a.txtTea.ENCRYPTED.DECRYPTED (?)",
                  "d/b.txt.DECRYPTED -> d/b.txt.DECRYPTED.DECRYPTED (?)",
                  "d/c.age -> d/c.age.DECRYPTED (?)",
                  "d/copyrightBlowFish.ENCRYPTED -> d/copyrightBlowFish.ENCRYPTED.DECRYPTED (?)",
                  "d/copyrightGost.ENCRYPTED -> d/copyrightGost.ENCRYPTED.DECRYPTED (?)",
                  "d/sub/e.bin -> d/sub/e.bin.DECRYPTED (?)", "missing -> missing.DECRYPTED (?)"));
  EXPECT_TRUE(plan.refused.empty());

  request.recursive = false;
  // Both "a" entries give a job, and the empty name becomes standard input, shown as "-".
  request.files = {"a", "a", ""};
  plan = PlanIdentification(request);
  EXPECT_THAT(Shown(plan, {}),
              ::testing::ElementsAre("a -> a.DECRYPTED (?)", "a -> a.DECRYPTED (?)",
                                     "- -> .DECRYPTED (?)"));
  EXPECT_TRUE(plan.refused.empty());
}

// Decrypting an age file must not replace a file of its original's name: the
// window refuses it while planning, the command line when the job runs.
TEST_F(PlannerTree, AKeptDestinationIsRefusedWhilePlanningWhenAsked) {
  // d/c is the name decrypting d/c.age would produce.
  box_.Write("d/c", "maybe the original");
  JobRequest request;
  request.direction = Direction::kDecrypt;
  request.algorithm = &AgeFormat();
  request.files = {box_.Root() / "d/c.age", box_.Root() / "d/a.txt"};
  // Without the flag both jobs are planned; the refusal would then come when the job runs.
  EXPECT_EQ(PlanJobs(request).jobs.size(), 2u);
  request.refuse_kept_destinations = true;
  const JobPlan plan = PlanJobs(request);
  EXPECT_THAT(Shown(plan, box_.Root()),
              ::testing::ElementsAre("d/a.txt -> d/a.txt.DECRYPTED (age)"));
  ASSERT_EQ(plan.refused.size(), 1u);
  // The refusal names the age file, not the kept destination.
  EXPECT_EQ(plan.refused.front().source, box_.Root() / "d/c.age");
  EXPECT_THAT(plan.refused.front().reason,
              ::testing::EndsWith(" exists already and is kept, as it may be the original: move "
                                  "or rename it, then decrypt again"));
}

TEST(Planner, StandardStreamsAndOutputNamesGiveTheirJobs) {
  // Builds a Tea decryption request from the files and the optional -o value.
  const auto request = [](std::vector<fs::path> files, std::optional<std::string> output) {
    JobRequest made;
    made.direction = Direction::kDecrypt;
    made.algorithm = FindAlgorithm("Tea");
    made.files = std::move(files);
    made.output = std::move(output);
    return made;
  };
  struct Case {
    const char* name;
    JobRequest request;
    std::string job;
  };
  const Case cases[] = {
      {"no FILE reads standard input", request({}, std::nullopt), "- -> - (Tea)"},
      {"- reads it too", request({"-"}, std::nullopt), "- -> - (Tea)"},
      {"-o names the result of standard input", request({"-"}, "out"), "- -> out (Tea)"},
      {"-o - writes standard output", request({"f"}, "-"), "f -> - (Tea)"},
      {"so does /dev/stdout", request({"f"}, "/dev/stdout"), "f -> - (Tea)"},
      {"-o names the result of a file", request({"f"}, "out"), "f -> out (Tea)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobPlan plan = PlanJobs(c.request);
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(Shown(plan.jobs.front(), {}), c.job);
  }
}

// Decryptions of folders or of several files, and every conversion, choose
// algorithm and password by trying them and judge each result.
TEST(Planner, BatchesThatMustBeTrustedJudgeTheirResults) {
  struct Case {
    Direction direction;
    bool convert;
    bool recursive;
    std::vector<fs::path> files;
    bool judged;
  };
  // Cases that judge results: two files, a recursive request even over a missing folder, and a
  // conversion; a single decryption and every encryption do not.
  const Case cases[] = {
      {Direction::kDecrypt, false, false, {"a"}, false},
      {Direction::kDecrypt, false, false, {"a", "b"}, true},
      {Direction::kDecrypt, false, true, {"missing-folder"}, true},
      {Direction::kDecrypt, true, false, {"a"}, true},
      {Direction::kEncrypt, false, false, {"a", "b"}, false},
  };
  for (const Case& c : cases) {
    JobRequest request;
    request.direction = c.direction;
    request.convert = c.convert;
    request.recursive = c.recursive;
    request.algorithm = FindAlgorithm("Tea");
    request.files = c.files;
    EXPECT_EQ(PlanJobs(request).judges_results, c.judged) << c.files.size();
    // PlanRun carries the same flag as the plan it is built from.
    EXPECT_EQ(PlanRun(request, PlanJobs(request)).judges_results, c.judged);
  }
}

// Carries a request through every check in the command line's order; the
// message of the first refusal, "usage: " or "failure: " before it, or "".
std::string Refusal(const JobRequest& request, const StreamState& streams = {}) {
  // Order matters: the first check to throw decides the message, so a request with several faults
  // reports only the earliest.
  try {
    CheckAlgorithmChosen(request);
    const JobPlan plan = PlanJobs(request);
    const RunPlan run = PlanRun(request, plan);
    CheckStandardStreams(request, run, streams);
    CheckPasswordDescriptors(request, run);
    if (request.convert) {
      CheckConversionOptions(request, run);
    } else {
      CheckAgeOptions(request, run);
    }
    // The second argument says whether anything besides the legacy password is available: age
    // identities or a passphrase.
    CheckTrialOptions(request, request.age.HasIdentities() || request.passphrase_given);
    CheckWorkFactor(request);
  } catch (const UsageError& e) {
    return std::string("usage: ") + e.what();
  } catch (const RequestFailure& e) {
    return std::string("failure: ") + e.what();
  }
  return "";
}

TEST(Planner, WhatCannotWorkIsRefusedInTheCommandLinesWords) {
  using Change = std::function<void(JobRequest&)>;
  struct Case {
    Change change;
    std::string refusal;
    StreamState streams{};
  };
  const auto age = [](JobRequest& r) { r.algorithm = &AgeFormat(); };
  const auto decrypt = [](JobRequest& r) { r.direction = Direction::kDecrypt; };
  const auto convert = [](JobRequest& r) {
    r.direction = Direction::kDecrypt;
    r.convert = true;
  };
  const auto recipient = [](JobRequest& r) { r.age.recipients = {"age1example"}; };
  const auto identity = [](JobRequest& r) { r.age.identity_files = {"key.txt"}; };
  // The prefix shared by the terminal refusals; each case appends its own remedy.
  const std::string refuse_terminal =
      "usage: refusing to write encrypted data to a terminal: redirect standard output, give -o "
      "FILE, or ";
  // Each case changes a Tea request for plain.txt in the default direction, which the second
  // case's message shows to be encryption; the first case keeps it unchanged and is accepted.
  const Case cases[] = {
      {[](JobRequest&) {}, ""},
      {[](JobRequest& r) { r.algorithm = nullptr; },
       "usage: encrypt needs -a ITEM (see \"encdec list\")"},
      {[](JobRequest& r) {
         r.files = {"-", "-"};
       },
       "usage: standard input (-) can be read only once"},
      {[](JobRequest& r) {
         r.output = "out";
         r.recursive = true;
       },
       "usage: -o names the output of a single FILE, not of folders"},
      {[](JobRequest& r) {
         r.output = "out";
         r.files = {"a", "b"};
       },
       "usage: -o names the output of a single FILE"},
      {[](JobRequest& r) { r.output = ""; },
       "usage: -o takes a file name, or - for standard output"},
      {[&decrypt](JobRequest& r) {
         decrypt(r);
         r.algorithm = nullptr;
         r.files = {};
       },
       "usage: decrypting standard input needs -a ITEM"},
      {[&](JobRequest& r) {
         decrypt(r);
         recipient(r);
       },
       "usage: -r, -R and --armor are for encrypting to age"},
      {[](JobRequest& r) { r.age.armor = true; },
       "usage: -r, -R and --armor encrypt to age: give -a age"},
      {identity, "usage: -i and --plugin are for decrypting age files"},
      {[&](JobRequest& r) {
         decrypt(r);
         identity(r);
       },
       "usage: -i decrypts age files only; it does not go with -a Tea"},
      {[&](JobRequest& r) {
         age(r);
         recipient(r);
         r.password_given = true;
       },
       "usage: give recipients (-r, -R) or a passphrase (-p, --password-...), not both: age does "
       "not mix them"},
      {[&](JobRequest& r) {
         convert(r);
         age(r);
       },
       "usage: convert turns legacy files into age files; -a names their algorithm"},
      {convert,
       "usage: convert needs the age recipients (-r, -R) or a passphrase (--to-passphrase, "
       "--to-passphrase-file, -env, -fd)"},
      {[&](JobRequest& r) {
         convert(r);
         recipient(r);
         r.passphrase_given = true;
       },
       "usage: give recipients (-r, -R) or a passphrase (--to-passphrase...), not both: age does "
       "not mix them"},
      {[&](JobRequest& r) {
         decrypt(r);
         r.remove_source = true;
       },
       "usage: --remove-source is for convert"},
      {[&](JobRequest& r) {
         convert(r);
         recipient(r);
         r.verify = true;
       },
       "usage: --verify and --remove-source decrypt each result again: give -i IDENTITY (the "
       "secret key of a recipient) or convert to a passphrase"},
      {[&](JobRequest& r) {
         age(r);
         r.age.max_work_factor = 0;
       },
       "usage: --max-work-factor takes a number from 1 to " + std::to_string(MaxAgeWorkFactor()) +
           " (age's own limit)"},
      {[](JobRequest& r) {
         r.files = {};
         // Reading the password from descriptor 0 is refused only while the data also comes from
         // standard input; the next case, with a FILE, accepts it.
         r.password_sources = {{"--password", 0, {}}};
       },
       "usage: --password-fd 0 reads standard input, which the data comes from: give the "
       "password another way, or the data as FILE"},
      {[](JobRequest& r) {
         r.password_sources = {{"--password", 0, {}}};
       },
       ""},
      {[](JobRequest& r) { r.files = {}; },
       "failure: standard input is closed: there is nothing "
       "to read",
       StreamState{true, false, false}},
      {[](JobRequest& r) { r.output = "-"; },
       "failure: standard output is closed: the result has nowhere to go; give -o FILE",
       StreamState{false, true, false}},
      {[](JobRequest& r) { r.output = "-"; }, refuse_terminal + "use --text for a short text",
       StreamState{false, false, true}},
      {[&](JobRequest& r) {
         age(r);
         r.output = "-";
       },
       refuse_terminal + "--armor for printable text", StreamState{false, false, true}},
      {[&](JobRequest& r) {
         // Armored age output is printable, so a terminal is accepted.
         age(r);
         r.age.armor = true;
         r.output = "-";
       },
       "", StreamState{false, false, true}},
      {[&](JobRequest& r) {
         // Decrypted output may go to a terminal.
         decrypt(r);
         r.output = "-";
       },
       "", StreamState{false, false, true}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The cases have no names, so the index identifies a failing one.
    SCOPED_TRACE(i);
    JobRequest request;
    request.algorithm = FindAlgorithm("Tea");
    request.files = {"plain.txt"};
    c.change(request);
    EXPECT_EQ(Refusal(request, c.streams), c.refusal);
  }
  try {
    // The message lists every known algorithm item.
    AlgorithmNamed("AES");
    ADD_FAILURE() << "an unknown algorithm is refused";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "unknown algorithm \"AES\"; the algorithms are BlowFish, Crypto API, DES, Gost, "
              "RC4, SkipJack, Tea, age");
  }
}

// What the run needs is read from the jobs: a password where age has no keys
// and for every legacy job, identifiers where a file tells its algorithm.
TEST(Planner, TheRunPlanSaysWhatThePasswordsMustDo) {
  JobRequest request;
  request.direction = Direction::kDecrypt;
  // One file of each kind: an age file, a legacy file named with its algorithm, and one to
  // identify.
  request.files = {"x.age", "yTea.ENCRYPTED", "z.bin"};
  request.age.identity_files = {"key.txt"};
  RunPlan run = PlanRun(request, PlanJobs(request));
  EXPECT_TRUE(run.age);
  EXPECT_FALSE(run.needs_password) << "-i: every file is an age file, opened with the keys";
  EXPECT_FALSE(run.legacy);

  // Without identities the age file needs the passphrase as well.
  request.age.identity_files.clear();
  run = PlanRun(request, PlanJobs(request));
  EXPECT_TRUE(run.needs_password);
  EXPECT_TRUE(run.legacy);
  EXPECT_TRUE(run.named_legacy);
  EXPECT_TRUE(run.to_identify);
  EXPECT_TRUE(run.NeedsIdentifiers());
  // Only the Tea taken from the name yTea.ENCRYPTED is listed; z.bin's algorithm is not known
  // until it is identified.
  ASSERT_EQ(run.legacy_algorithms.size(), 1u);
  EXPECT_EQ(run.legacy_algorithms.front()->item, "Tea");
}

}  // namespace
}  // namespace encdec
