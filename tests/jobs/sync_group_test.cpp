#include "io/sync_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/destination.h"
#include "testing/sandbox.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteInto(SyncGroup& group, const fs::path& path, const std::string& text,
               Destination::Existing existing = Destination::Existing::kReplace) {
  Destination destination(path, 0644, existing);
  destination.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  destination.CommitInto(group);
}

// A result joins its group under a hidden name and takes its own only when
// the group is flushed; one whose name was taken meanwhile, when it must be
// free, fails there and leaves the other file as it was; a group dropped
// unflushed leaves nothing.
TEST(SyncGroup, ResultsTakeTheirNamesOnlyWhenFlushed) {
  testing::Sandbox box;
  SyncGroup group;
  WriteInto(group, box.Root() / "a", "first");
  WriteInto(group, box.Root() / "b", "second", Destination::Existing::kKeep);
  EXPECT_EQ(group.Size(), 2u);
  EXPECT_FALSE(fs::exists(box.Root() / "a"));
  box.Write("b", "taken meanwhile");
  const auto failures = group.Flush();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, 1u);
  EXPECT_NE(failures[0].second.find("exists already"), std::string::npos);
  EXPECT_EQ(box.Names(), (std::vector<std::string>{"a", "b"})) << "no temporary name is left";
  EXPECT_EQ(Read(box.Root() / "a"), "first");
  EXPECT_EQ(Read(box.Root() / "b"), "taken meanwhile");
  {
    SyncGroup dropped;
    WriteInto(dropped, box.Root() / "c", "never flushed");
  }
  EXPECT_EQ(box.Names(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace encdec
