// Faults while the result is written: a write that fails part-way and a
// process killed in the middle of a large file both leave the old destination
// as it was and nothing partial anywhere.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// How long a stopped batch may take to end: within a second, as a user
// pressing Ctrl-C or a service manager sending SIGTERM expects (it takes a
// few milliseconds, also under AddressSanitizer).
constexpr std::chrono::milliseconds kStopWithin{1000};

// A batch working on several jobs at once stops on a stop signal even while
// one job is blocked (here reading an idle terminal, or a pipe nobody writes
// to, as a FIFO is): it ends by the signal within kStopWithin, and leaves
// nothing behind. The signal is sent to the process, as kill does (any
// thread may take it), and to its main thread alone, which is not the one
// blocked.
TEST(Faults, ABatchBlockedInAJobStopsOnASignal) {
  for (const Stream idle_input : {Stream::kTerminal, Stream::kPipe}) {
    for (const bool to_main_thread : {false, true}) {
      for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::to_string(signal_number) + (to_main_thread ? " to the main thread" : "") +
                     (idle_input == Stream::kPipe ? ", reading a pipe" : ", reading a terminal"));
        Sandbox box;
        box.Write("a", "some text");
        // Standard input nobody writes to: it stays open, idle.
        Streams streams;
        streams.in = idle_input;
        Encdec running({"encrypt", "-a", "Tea", "-p", "pw", "-j", "2", "-q", "-", "a"}, streams,
                       box.Root());
        ASSERT_TRUE(running.WaitUntilCatching(signal_number));
        // The file's job ends; the other waits for input that does not come.
        for (int i = 0; i < 600 && !fs::exists(box.Root() / "aTea.ENCRYPTED"); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(fs::exists(box.Root() / "aTea.ENCRYPTED"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (to_main_thread) {
          ASSERT_EQ(::syscall(SYS_tgkill, running.Pid(), running.Pid(), signal_number), 0);
        } else {
          running.Signal(signal_number);
        }
        // A run still alive a while after the signal is stuck: it is killed, and
        // the status then says so.
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
          const auto deadline = std::chrono::steady_clock::now() + kStopWithin;
          while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (!ended) ::kill(running.Pid(), SIGKILL);
        });
        // Standard input stays open until the run has ended: closed before, it
        // would end the input, and a job could finish on it before the
        // signal is handled.
        running.WaitForEnd(kStopWithin);
        const Outcome r = running.Finish();
        ended = true;
        watchdog.join();
        EXPECT_EQ(r.status, 128 + signal_number) << "the batch did not stop on the signal";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.Names(), (std::vector<std::string>{"a", "aTea.ENCRYPTED"}));
      }
    }
  }
}

// The first eight hexadecimal digits of a file's first line, in lower case.
std::string IdTag(const char* file) {
  std::ifstream in(file);
  std::string id;
  std::getline(in, id);
  std::string digits;
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8) {
      digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

// What a temporary name says of its writer before its process id: the
// machine, the start of the system and the process namespace, as the test's
// own process (which the program shares) has them; or another machine or
// start than this one.
enum class Writer { kThisStart, kEarlierStart, kOtherMachine };
std::string WriterPrefix(Writer writer) {
  std::string machine = IdTag("/etc/machine-id"), boot = IdTag("/proc/sys/kernel/random/boot_id");
  const auto other = [](const std::string& tag) {
    return tag == "11111111" ? "22222222" : "11111111";
  };
  if (writer == Writer::kEarlierStart) boot = other(boot);
  if (writer == Writer::kOtherMachine) machine = other(machine);
  const std::string link = fs::read_symlink("/proc/self/ns/pid").string();
  const std::string name_space =
      link.substr(link.find('[') + 1, link.find(']') - link.find('[') - 1);
  return ".encdec-" + machine + boot + "-" + name_space + "-";
}

// A FUSE mount of a folder (bindfs), which has no unnamed files, as some
// network file systems have none; unmounted at the end.
class FuseMount {
 public:
  FuseMount(const fs::path& folder, const fs::path& at) : at_(at) {
    const Outcome r = RunShell("bindfs " + Quote(folder) + " " + Quote(at));
    mounted_ = r.status == 0;
    EXPECT_TRUE(mounted_) << "bindfs could not mount (scripts/setup.sh installs it): " << r.out;
  }
  ~FuseMount() {
    if (mounted_) RunShell("fusermount3 -u " + Quote(at_) + " || umount " + Quote(at_));
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Where a temporary file must have a name while it is written, a run killed
// with SIGKILL leaves it behind with the plaintext read so far. Its name tells
// whose it was: the next run in that folder removes the leftovers of writers
// that are gone (this start's dead processes, any of an earlier start), and
// leaves a live writer's, or another machine's, alone.
TEST(Faults, TheLeftoversOfAKilledRunAreRemovedByTheNextRunInTheirFolder) {
  Sandbox box;
  const fs::path real = box.Folder("real");
  const fs::path mount = box.Folder("mount");
  const FuseMount fuse(real, mount);
  ASSERT_TRUE(fuse.Mounted());
  const int unnamed = ::open(mount.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed >= 0) ::close(unnamed);
  ASSERT_LT(unnamed, 0) << "this mount has unnamed files; the test needs one without";

  const std::string plain = SampleText(LargeFileSize());
  const fs::path source = box.Write("large.bin", plain);
  const fs::path sealed = mount / "large.binTea.ENCRYPTED";
  ASSERT_EQ(
      RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "-o", sealed.string(), source.string()}).status,
      0);
  Encdec running({"decrypt", "-p", "k", sealed.string()});
  ASSERT_TRUE(running.WaitForRead(2 * kMiB));
  ASSERT_EQ(::kill(running.Pid(), SIGKILL), 0);
  const pid_t killed = running.Pid();
  ASSERT_EQ(running.Finish().status, 128 + SIGKILL);
  std::vector<std::string> leftovers = PartialFiles(real);
  ASSERT_EQ(leftovers.size(), 1u) << "the killed run left no named temporary file";
  EXPECT_EQ(
      leftovers.front().rfind(WriterPrefix(Writer::kThisStart) + std::to_string(killed) + "-", 0),
      0u)
      << leftovers.front();

  // A live writer's (this test's own process), one from before the system
  // last started, and one of another machine sharing the folder (whose
  // processes cannot be seen from here).
  const std::string live =
      WriterPrefix(Writer::kThisStart) + std::to_string(::getpid()) + "-abcdef";
  const std::string earlier = WriterPrefix(Writer::kEarlierStart) + "1-abcdef";
  const std::string elsewhere = WriterPrefix(Writer::kOtherMachine) + "1-abcdef";
  box.Write("real/" + live, "a live run's");
  box.Write("real/" + earlier, "before the restart");
  box.Write("real/" + elsewhere, "another machine's");

  box.Write("real/next", "x");
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "k", (mount / "next").string()}).status, 0);
  leftovers = PartialFiles(real);
  std::sort(leftovers.begin(), leftovers.end());
  std::vector<std::string> kept = {live, elsewhere};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(leftovers, kept);
}

}  // namespace
}  // namespace encdec::testing
