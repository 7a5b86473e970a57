// The encdec program works through files and standard input a piece at a
// time: its peak resident memory stays far below the size of what it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace encdec {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kInputBytes = std::uint64_t{128} << 20;
constexpr long kLimitKiB = 64 * 1024;

struct Finished {
  int status = -1;
  long peak_kib = 0;  // the child's peak resident memory
};

// Where standard input comes from: nothing, a pipe fed with kInputBytes zero
// bytes, or the plain file.
enum class Input { kNone, kPipe, kPlainFile };

// Runs encdec with standard output to /dev/null.
Finished RunEncdec(std::vector<std::string> args, Input input, const fs::path& plain) {
  int pipe_ends[2] = {-1, -1};
  if (input == Input::kPipe && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  args.insert(args.begin(), ENCDEC_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string input_text = input == Input::kPlainFile ? plain.string() : "/dev/null";

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = input == Input::kPipe ? pipe_ends[0] : ::open(input_text.c_str(), O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (input == Input::kPipe) {
    ::close(pipe_ends[0]);
    const std::vector<char> zeros(1 << 20);
    for (std::uint64_t sent = 0; sent < kInputBytes;) {
      const ssize_t put = ::write(pipe_ends[1], zeros.data(), zeros.size());
      if (put <= 0) break;
      sent += static_cast<std::uint64_t>(put);
    }
    ::close(pipe_ends[1]);
  }
  Finished run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {};
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

class PeakMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    std::string pattern = ::testing::TempDir() + "encdec-memory-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "plain").close();
    fs::resize_file(dir_ / "plain", kInputBytes);  // sparse: made at once
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path dir_;
};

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
    const Finished run = RunEncdec(c.args, c.input, dir_ / "plain");
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peak_kib, 0);
    EXPECT_LT(run.peak_kib, kLimitKiB);
    std::cout << "  " << c.what << ": peak " << run.peak_kib / 1024 << " MiB\n";
  }
}

}  // namespace
}  // namespace encdec
