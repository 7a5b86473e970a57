// Faults while the result is written: a write that fails part-way and a
// process killed in the middle of a large file both leave the old destination
// as it was and nothing partial anywhere.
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

TEST(Faults, KilledProcessLeavesTheOldDestinationAndNothingElse) {
  Sandbox box;
  const std::string plain = SampleText(LargeFileSize());
  const fs::path source = box.Write("large.bin", plain);
  const fs::path dest = box.Write("large.binTea.ENCRYPTED", "the old result");

  Encdec running({"encrypt", "-a", "Tea", "-p", "k", source.string()});
  // Killed once it has read a first few megabytes, with part of its result written.
  ASSERT_TRUE(running.WaitForRead(2 * kMiB));
  ASSERT_EQ(::kill(running.Pid(), SIGKILL), 0);
  const Outcome killed = running.Finish();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << "the program ended before it could be killed; "
                                             "set ENCDEC_HOSTILE_LARGE_MIB higher";

  // The unfinished result had no name, so nothing of it is left.
  EXPECT_EQ(ReadFile(dest), "the old result");
  EXPECT_EQ(ReadFile(source), plain);
  EXPECT_EQ(box.Names(), (std::vector<std::string>{"large.bin", "large.binTea.ENCRYPTED"}));

  // A new run replaces the old destination.
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "k", source.string()}).status, 0);
  EXPECT_NE(ReadFile(dest), "the old result");
  const fs::path opened = dest.string() + ".DECRYPTED";
  ASSERT_EQ(RunEncdec({"decrypt", "-p", "k", dest.string()}).status, 0);
  EXPECT_TRUE(ReadFile(opened) == plain);
}

}  // namespace
}  // namespace encdec::testing
