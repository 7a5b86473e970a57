// Faults while the result is written: a write that fails part-way and a
// process killed in the middle of a large file both leave the old destination
// as it was and nothing partial under its name; what a killed process leaves
// is marked as unfinished by its name and is never taken for a result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "io/files.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

using testing::SampleText;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The size of the file the killed process works on: large enough that it is
// still writing when the test sees its first megabyte. ENCDEC_HOSTILE_LARGE_MIB
// changes it.
std::size_t LargeFileSize() {
  const char* mib = std::getenv("ENCDEC_HOSTILE_LARGE_MIB");
  return (mib != nullptr ? std::strtoul(mib, nullptr, 10) : 64) * kMiB;
}

TEST(Faults, WriteFailingPartWayLeavesTheOldDestinationAndNoTemporaryFile) {
  Sandbox box;
  const std::string plain = SampleText(3 * kMiB);
  const fs::path source = box.Write("large.bin", plain);
  // Sealed first, without a limit, to have something to decrypt.
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "-o", (box.Root() / "sealed").string(),
                       source.string()})
                .status,
            0);
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const bool encrypting = std::string(command) == "encrypt";
    const fs::path input = encrypting ? source : box.Root() / "sealed";
    const fs::path dest = box.Write("result", "the old result");
    const auto before = box.Snapshot();
    const Outcome r =
        RunRestricted({command, "-a", "Tea", "-p", "k", "-o", dest.string(), input.string()},
                      FileSizeLimit(kMiB + 4096));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "encdec: " + input.string() + ": Cannot write '" + dest.string() +
                         "': File too large\n");
    EXPECT_EQ(box.Snapshot(), before);
    EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
  }
}

TEST(Faults, KilledProcessLeavesTheOldDestinationAndOnlyAMarkedTemporaryFile) {
  Sandbox box;
  const std::string plain = SampleText(LargeFileSize());
  const fs::path source = box.Write("large.bin", plain);
  const fs::path dest = box.Write("large.binTea.ENCRYPTED", "the old result");

  Encdec running({"encrypt", "-a", "Tea", "-p", "k", source.string()});
  // Killed as soon as its temporary file holds a first megabyte.
  fs::path partial;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (partial.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : PartialFiles(box.Root())) {
      std::error_code ignored;
      if (fs::file_size(box.Root() / name, ignored) >= kMiB) partial = box.Root() / name;
    }
    if (partial.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(partial.empty()) << "no temporary file grew to 1 MiB";
  ASSERT_EQ(::kill(running.Pid(), SIGKILL), 0);
  const Outcome killed = running.Finish();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << "the program ended before it could be killed; "
                                             "set ENCDEC_HOSTILE_LARGE_MIB higher";

  EXPECT_EQ(ReadFile(dest), "the old result");
  EXPECT_EQ(ReadFile(source), plain);
  // The leftover is hidden and marked by its name, in the destination's folder.
  const std::string name = partial.filename().string();
  std::string marked = ".";
  marked += dest.filename().string();
  marked += kPartialFileMarker;
  EXPECT_THAT(name, StartsWith(marked));
  EXPECT_EQ(name.size(), marked.size() + 6);  // and mkstemp's six characters
  EXPECT_LT(fs::file_size(partial), plain.size() + 19);

  // Its name names no algorithm, so decrypt cannot take it for an encrypted file...
  const Outcome guessed = RunEncdec({"decrypt", "-p", "k", partial.string()});
  EXPECT_EQ(guessed.status, 2);
  EXPECT_THAT(guessed.err, HasSubstr("cannot tell the algorithm of \"" + partial.string() + "\""));
  // ...and forced through with the algorithm, the unfinished container is refused.
  const Outcome forced = RunEncdec({"decrypt", "-a", "Tea", "-p", "k", partial.string()});
  EXPECT_EQ(forced.status, 1);
  EXPECT_FALSE(fs::exists(partial.string() + ".DECRYPTED"));

  // A new run replaces the old destination and leaves the other process's
  // temporary file alone.
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "k", source.string()}).status, 0);
  EXPECT_NE(ReadFile(dest), "the old result");
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{name});
  const fs::path opened = dest.string() + ".DECRYPTED";
  ASSERT_EQ(RunEncdec({"decrypt", "-p", "k", dest.string()}).status, 0);
  EXPECT_TRUE(ReadFile(opened) == plain);
}

}  // namespace
}  // namespace encdec::testing
