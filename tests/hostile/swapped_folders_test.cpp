// Conversions that remove their sources, while someone plants links at the
// result names or swaps a walked folder for a link to another place: no
// result may land outside the tree, and no source may go without its result
// beside it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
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

const fs::path kAge = "/usr/bin/age";

std::string Letter(int n) {
  std::string text;
  while (text.size() < 700) text += "Letter " + std::to_string(n) + ", kept for years.\n";
  return text;
}

// An age identity in the sandbox; returns its recipient.
std::string NewIdentity(const fs::path& key) {
  EXPECT_EQ(RunEncdec({"keygen", "-o", key.string()}).status, 0);
  std::string recipient = RunEncdec({"keygen", "-y", key.string()}).out;
  if (!recipient.empty() && recipient.back() == '\n') recipient.pop_back();
  return recipient;
}

// The plain file name encrypted with Tea under "pw"; returns the legacy file.
fs::path Legacy(const Sandbox& box, const std::string& name, const std::string& content) {
  const fs::path plain = box.Write(name, content);
  EXPECT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "pw", plain.string()}).status, 0);
  fs::remove(plain);
  return plain.string() + "Tea.ENCRYPTED";
}

// The plaintext of an age file, as the real age reads it.
std::string AgeReads(const fs::path& key, const fs::path& file) {
  const fs::path program = fs::exists(kAge) ? kAge : EncdecBinary();
  const std::vector<std::string> args =
      fs::exists(kAge)
          ? std::vector<std::string>{"-d", "-i", key.string(), file.string()}
          : std::vector<std::string>{"decrypt", "-i", key.string(), "-o", "-", file.string()};
  return RunProgram(program, args).out;
}

// A link at a result's name is never a result, whatever it leads to: its
// source is neither skipped as converted nor removed.
TEST(SwappedFolders, ALinkPlantedAtAResultNameIsNeverAResult) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "a walked folder" : "a file named");
    Sandbox box;
    const fs::path key = box.Root() / "key.txt";
    const std::string recipient = NewIdentity(key);
    box.Folder("d");
    box.Folder("elsewhere");
    const std::string text = Letter(1);
    const fs::path legacy = Legacy(box, "d/letter.txt", text);
    // A true result of the same content, elsewhere, and a link to it at the result's name.
    const fs::path copy = box.Root() / "elsewhere" / "letterTea.ENCRYPTED";
    fs::copy_file(legacy, copy);
    ASSERT_EQ(RunEncdec({"convert", "-r", recipient, "-p", "pw", copy.string()}).status, 0);
    const fs::path planted = box.Root() / "d" / "letter.txt.age";
    fs::create_symlink(box.Root() / "elsewhere" / "letter.age", planted);

    const Outcome r = RunEncdec({"convert", "-r", recipient, "-i", key.string(), "-p", "pw",
                                 "--remove-source", recursive ? "--recursive" : "--verify",
                                 recursive ? (box.Root() / "d").string() : legacy.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("is a symbolic link, so it is no result of this file"));
    EXPECT_TRUE(fs::exists(legacy)) << "the source stays";
    EXPECT_TRUE(fs::is_symlink(planted));
  }
}

// Exchanges a walked sub-folder with a link to a folder outside the tree,
// again and again, while a conversion that removes its sources runs through
// the tree; a few runs, each ended by time.
TEST(SwappedFolders, AFolderSwappedForALinkNeverTakesResultsOutside) {
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  const std::string recipient = NewIdentity(key);
  box.Folder("tree/sub");
  box.Folder("outside");
  constexpr int kFiles = 60;
  std::map<std::string, std::string> contents;  // legacy name -> plaintext
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "tree/sub/f" + std::to_string(i) + ".txt";
    contents[Legacy(box, name, Letter(i)).filename().string()] = Letter(i);
  }
  const fs::path sub = box.Root() / "tree" / "sub";
  const fs::path link = box.Root() / "tree" / "link";
  fs::create_symlink("../outside", link);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int exchanges = 0;
  for (int round = 0; round < 4 && std::chrono::steady_clock::now() < deadline; ++round) {
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done && std::chrono::steady_clock::now() < deadline) {
        if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
          ++exchanges;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    const Outcome r =
        RunEncdec({"convert", "-r", recipient, "-i", key.string(), "-p", "pw", "--remove-source",
                   "--recursive", "-j", "2", (box.Root() / "tree").string()});
    done = true;
    swapper.join();
    // Put the folder back under its own name.
    if (fs::is_symlink(sub)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", status " + std::to_string(r.status));
    EXPECT_TRUE(fs::is_empty(box.Root() / "outside")) << "a result went outside the tree";
    // Every source either stays, or has its result beside it.
    for (const auto& [name, text] : contents) {
      if (fs::exists(sub / name)) continue;
      const fs::path result = sub / (name.substr(0, name.size() - 13) + ".age");
      ASSERT_TRUE(fs::exists(result)) << name << " was removed without its result";
      EXPECT_EQ(AgeReads(key, result), text) << result;
    }
  }
  EXPECT_GT(exchanges, 0);
}

}  // namespace
}  // namespace encdec::testing
