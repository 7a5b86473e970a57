// The encdec program works through files and standard input a piece at a
// time: its peak resident memory stays far below the size of what it reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/sandbox.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kInputBytes = std::uint64_t{128} << 20;
constexpr long kLimitKiB = 64 * 1024;

using testing::Encdec;
using testing::Outcome;
using testing::Stream;
using testing::Streams;

// Where standard input comes from: nothing, a pipe fed with kInputBytes zero
// bytes, or the plain file.
enum class Input { kNone, kPipe, kPlainFile };

// Runs encdec with standard output to /dev/null. A pipe's bytes come from
// `head`, never from this process: the program is forked from it, and a large
// buffer here would count in the program's peak until it starts.
Outcome RunEncdec(const std::vector<std::string>& args, Input input, const fs::path& plain) {
  Streams streams;
  streams.out = Stream::kDevNull;
  streams.in = input == Input::kPlainFile ? Stream::kFile : Stream::kDevNull;
  streams.in_file = plain;
  if (input != Input::kPipe) return Encdec(args, streams).Finish();
  std::vector<std::string> shell_args = {
      "-c", "head -c " + std::to_string(kInputBytes) + " /dev/zero | \"$0\" \"$@\"",
      testing::EncdecBinary().string()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return Encdec(shell_args, streams, {}, {}, {}, "/bin/sh").Finish();
}

class PeakMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    box_ = new testing::Sandbox;
    dir_ = box_->Root();
    std::ofstream(dir_ / "plain").close();
    fs::resize_file(dir_ / "plain", kInputBytes);  // sparse: made at once
  }
  static void TearDownTestSuite() { delete box_; }

  static testing::Sandbox* box_;
  static fs::path dir_;
};

testing::Sandbox* PeakMemory::box_ = nullptr;
fs::path PeakMemory::dir_;

TEST_F(PeakMemory, FilesAndStandardInputStayFarBelowTheirSize) {
  const std::string plain = (dir_ / "plain").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Input input;
  };
  const Case cases[] = {
      {"Tea file", {"encrypt", "-a", "Tea", "-p", "k", "-o", plain + ".tea", plain}, Input::kNone},
      {"Tea file back", {"decrypt", "-a", "Tea", "-p", "k", plain + ".tea"}, Input::kNone},
      {"RC4 file", {"encrypt", "-a", "RC4", "-p", "k", "-o", plain + ".rc4", plain}, Input::kNone},
      {"Tea pipe, gathered first", {"encrypt", "-a", "Tea", "-p", "k"}, Input::kPipe},
      {"RC4 pipe", {"encrypt", "-a", "RC4", "-p", "k"}, Input::kPipe},
      {"Crypto API redirected file", {"decrypt", "-a", "Crypto API", "-p", "k"}, Input::kPlainFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunEncdec(c.args, c.input, dir_ / "plain");
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peak_kib, 0);
    EXPECT_LT(run.peak_kib, kLimitKiB);
    std::cout << "  " << c.what << ": peak " << run.peak_kib / 1024 << " MiB\n";
  }
}

// A long password list costs its own lines and little more: the identify
// probes of its passwords are made as files need them, not all at the start.
TEST(PasswordListMemory, AHundredThousandPasswordsStayWithinTheirOwnSize) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine and adds its shadow: the
  // peak of a run that makes and drops many probes then measures the
  // sanitizer, not the program (the Release build's run is the measurement).
  GTEST_SKIP() << "peak memory under AddressSanitizer measures its quarantine";
#endif
  testing::Sandbox box;
  constexpr int kPasswords = 100'000;
  std::string list;
  for (int i = 0; i < kPasswords; ++i) list += "password-" + std::to_string(i * 7919) + "\n";
  const fs::path passwords = box.Write("passwords", list);
  const fs::path plain =
      box.Write("letter", "A letter kept for years, written long ago, read once more.\n");
  struct Case {
    const char* what;
    int position;  // of the password the file is under, from 1
  };
  // Past the probes kept once made, each is made for the file and dropped.
  const Case cases[] = {{"under the first password", 1}, {"under password 3000", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path sealed = box.Root() / "sealed";
    fs::remove(sealed);
    const std::string password = "password-" + std::to_string((c.position - 1) * 7919);
    ASSERT_EQ(testing::RunEncdec(
                  {"encrypt", "-a", "Tea", "-p", password, "-o", sealed.string(), plain.string()})
                  .status,
              0);
    const Outcome run =
        Encdec({"identify", "--password-list", passwords.string(), sealed.string()}, Streams{})
            .Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, sealed.string() + ": Tea (password " + std::to_string(c.position) + ")\n");
    EXPECT_LT(run.peak_kib, 100 * 1024);
    std::cout << "  " << c.what << ": peak " << run.peak_kib / 1024 << " MiB\n";
  }
}

}  // namespace
}  // namespace encdec
