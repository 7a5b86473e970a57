/*
 * Checks which folders the app may remember as the file dialog's start. Real folders that exist
 * are accepted; /proc, /sys and /dev, anything inside them, links into them and missing paths are
 * refused. StartFolder must replace a refused folder with one that is accepted.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/sandbox.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;

TEST(Folders, PseudoFileSystemsAreNotRemembered) {
  const testing::Sandbox box;
  const struct {
    fs::path folder;
    bool rememberable;
  } cases[] = {
      {box.Root(), true},
      {fs::temp_directory_path(), true},
      {"/", true},
      {"/proc", false},
      {"/proc/self", false},  // a link into /proc
      {"/proc/self/fd", false},
      {"/sys", false},
      {"/sys/kernel", false},
      {"/dev", false},
      {"/dev/shm", false},
      {box.Root() / "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    EXPECT_EQ(IsRememberableFolder(c.folder), c.rememberable);
  }
}

TEST(Folders, TheDialogStartsInTheRememberedFolderOnlyWhileItIsOne) {
  const testing::Sandbox box;
  EXPECT_EQ(StartFolder(box.Root()), box.Root());
  // An empty path is refused too; the fallback only has to differ from the refused folder and be
  // rememberable itself.
  for (const fs::path& refused : {fs::path("/proc/self"), fs::path(), box.Root() / "missing"}) {
    SCOPED_TRACE(refused.string());
    const fs::path start = StartFolder(refused);
    EXPECT_NE(start, refused);
    EXPECT_TRUE(IsRememberableFolder(start)) << start;
  }
}

}  // namespace
}  // namespace encdec::app
