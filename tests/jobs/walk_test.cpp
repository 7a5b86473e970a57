#include "jobs/walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ciphers/registry.h"
#include "jobs/job.h"
#include "testing/sandbox.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

// A link swapped in after the walk looked, for the file itself or for a
// folder on its way, is not followed when the job opens the file: the job
// fails, and the file outside the tree is not read: nothing is written.
TEST(Walk, ALinkSwappedInAfterTheWalkIsNotFollowed) {
  const struct {
    const char* name;
    const char* swapped;  // what is replaced by a link, relative to the tree
    const char* target;   // what the link leads to, relative to the sandbox
  } cases[] = {
      {"the file", "tree/sub/f.txt", "outside/f.txt"},
      {"a folder on its way", "tree/sub", "outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Sandbox box;
    box.Folder("tree/sub");
    box.Folder("outside");
    box.Write("tree/sub/f.txt", "inside");
    box.Write("outside/f.txt", "a secret outside the tree");
    WalkRules rules;
    rules.take = [](const fs::path&) { return true; };
    const WalkResult walked = Walk({box.Root() / "tree"}, rules);
    ASSERT_EQ(walked.files.size(), 1u);
    const FoundFile& found = walked.files.front();
    EXPECT_EQ(found.walked_from, box.Root() / "tree");

    fs::remove_all(box.Root() / c.swapped);
    fs::create_symlink(box.Root() / c.target, box.Root() / c.swapped);
    Job job = PlanFileJob(Direction::kEncrypt, FindAlgorithm("Tea"), found.path);
    job.walked_from = found.walked_from;
    const PasswordForms password(u"pw");
    JobSettings settings;
    settings.password = &password;
    EXPECT_ANY_THROW(RunJob(job, settings));
    EXPECT_FALSE(fs::exists(job.dest));

    // Without the walk's folder the same job follows the link: the guard is
    // what stops it.
    job.walked_from.clear();
    EXPECT_NO_THROW(RunJob(job, settings));
    EXPECT_TRUE(fs::exists(job.dest));
  }
}

// Links met while walking are skipped unless followed; a loop is walked once.
TEST(Walk, LinksAreSkippedUnlessFollowedAndLoopsEndOnce) {
  testing::Sandbox box;
  box.Folder("tree/a");
  box.Write("tree/a/f", "x");
  fs::create_directory_symlink(box.Root() / "tree", box.Root() / "tree" / "a" / "loop");
  WalkRules rules;
  rules.take = [](const fs::path&) { return true; };
  WalkResult plain = Walk({box.Root() / "tree"}, rules);
  EXPECT_EQ(plain.files.size(), 1u);
  EXPECT_EQ(plain.skipped, 1u);
  rules.follow_links = true;
  WalkResult followed = Walk({box.Root() / "tree"}, rules);
  EXPECT_EQ(followed.files.size(), 1u);
  EXPECT_TRUE(followed.files.front().walked_from.empty());
}

}  // namespace
}  // namespace encdec
