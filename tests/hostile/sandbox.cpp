/*
 * Gives each test its own temporary folder and runs either the built encdec or a function in a
 * forked child, after optionally capping file size and switching to user and group 65534. Sandbox
 * creates the folder, writes files and folders with chosen modes, records the tree as text, and
 * reopens every folder before deleting it. RestrictedEncdec forks and redirects output into two
 * pipes; Finish reads both to their ends, then reaps the child. A child that cannot apply its
 * restrictions exits with kCannotDropPrivileges, which RunInChild turns into nullopt and
 * CannotDropPrivilegesReason caches once per process.
 */
#include "tests/hostile/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "cipher/file_ops.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Throws with the text of errno, so it must run right after the failing call, before anything else
// can change errno.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// In the child, before it runs anything: false when privileges could not be
// dropped (errno tells why).
bool Restrict(const Restrictions& restrictions) {
  if (restrictions.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);  // survives exec: a write past the limit fails with EFBIG
    // Soft and hard limits are equal, so the child cannot raise the cap again.
    const rlimit limit{*restrictions.file_size_limit, *restrictions.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  // Runs only with an effective uid of 0; otherwise there is nothing to drop and the child keeps
  // its user.
  if (restrictions.unprivileged && ::geteuid() == 0) {
    // Supplementary groups and the gid must change before setuid, because once the uid is no
    // longer 0 the process may not change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
      return false;
    }
  }
  return true;
}

// Reads both descriptors to their ends.
void Collect(int& out, std::string& out_text, int& err, std::string& err_text) {
  // A descriptor of -1 counts as finished, so a caller with one stream passes -1 for the other.
  while (out >= 0 || err >= 0) {
    pollfd polls[2];
    nfds_t count = 0;
    for (int fd : {out, err}) {
      // Rebuilt each pass, because a stream that reached its end is no longer polled.
      if (fd >= 0) polls[count++] = {fd, POLLIN, 0};
    }
    if (::poll(polls, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A closed write end shows up as POLLHUP; the read below then returns 0 and that stream is
      // closed.
      if (polls[i].revents == 0) continue;
      // Bound by reference to the caller's variable, so setting it to -1 is seen by the caller,
      // and a later close in a destructor skips it.
      int& fd = polls[i].fd == out ? out : err;
      std::string& text = polls[i].fd == out ? out_text : err_text;
      char chunk[4096];
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        // End of file and any read error other than EINTR end the stream; after EINTR the next
        // pass reads again.
        fd = -1;
      }
    }
  }
}

int StatusOf(int wait_status) {
  // A normal exit(3) gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "encdec-hostile-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern then holds the
  // created name.
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
  // mkdtemp creates the folder with mode 0700; 0755 lets a child running as 65534 reach files
  // inside it.
  fs::permissions(root_, fs::perms(0755));
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // The owner bits are added to a folder before increment descends into it, so even a folder a
  // test closed can be listed and emptied; errors are ignored so the destructor never throws.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

fs::path Sandbox::Write(const std::string& name, std::string_view content, fs::perms perms) const {
  const fs::path path = root_ / name;
  // The temporary stream is flushed and closed at the end of this statement, so modes without
  // write permission are applied only afterwards.
  std::ofstream(path, std::ios::binary).write(content.data(), std::ssize(content));
  fs::permissions(path, perms);
  return path;
}

fs::path Sandbox::Folder(const std::string& name, fs::perms perms) const {
  const fs::path path = root_ / name;
  fs::create_directories(path);
  fs::permissions(path, perms);
  return path;
}

std::map<std::string, std::string> Sandbox::Snapshot() const {
  std::map<std::string, std::string> entries;
  // Without an error_code this walk throws on a folder it cannot open.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    std::ostringstream description;
    // Permission bits in octal, for example "644 file " followed by the content.
    description << std::oct << static_cast<unsigned>(entry.status().permissions()) << ' ';
    if (entry.is_directory()) {
      description << "folder";
    } else if (std::ifstream in{entry.path(), std::ios::binary}) {
      description << "file " << std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      description << "unreadable file";
    }
    // Keys are relative to the root and the map is sorted, so snapshots taken before and after a
    // run compare entry by entry.
    entries[fs::relative(entry.path(), root_).string()] = description.str();
  }
  return entries;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> PartialFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The marker may appear anywhere in the file name.
    if (name.find(kPartialFileMarker) != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string CannotDropPrivilegesReason() {
  if (::geteuid() != 0) return "";  // already without privileges
  // Static, so the probing fork happens only on the first call.
  static const std::string reason = [] {
    // The body does nothing, so any value means the child restricted itself, and nullopt means it
    // could not.
    const std::optional<std::string> tried = RunInChild(AsNobody(), [] { return std::string(); });
    return tried ? std::string()
                 : "cannot switch to the user nobody (65534) here, so files closed to it "
                   "cannot be tested as root";
  }();
  return reason;
}

RestrictedEncdec::RestrictedEncdec(const std::vector<std::string>& args,
                                   const Restrictions& restrictions) {
  int out[2], err[2];
  // O_CLOEXEC closes these ends in the executed program; only the copies made by dup2 onto 1 and 2
  // survive exec.
  Check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");
  std::vector<std::string> argv_text = {ENCDEC_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argv_text, which stays alive until execv.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Standard input reads from /dev/null, so the program sees end of input at once.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Restrictions are applied after redirection, so their error message reaches the captured
    // error pipe.
    if (!Restrict(restrictions)) {
      const std::string why = std::string("cannot restrict the child: ") + std::strerror(errno);
      (void)!::write(2, why.data(), why.size());
      ::_exit(kCannotDropPrivileges);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // With the parent's write ends closed, Collect sees end of file once the child's copies close.
  out_ = out[0];
  err_ = err[0];
}

RestrictedEncdec::~RestrictedEncdec() {
  for (int fd : {out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
  // A run never finished is killed and reaped here, so no process is left behind; after Finish
  // pid_ is -1.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

Outcome RestrictedEncdec::Finish() {
  Outcome outcome;
  // Both pipes are read before waiting, since a child blocked on a full pipe would never exit.
  Collect(out_, outcome.out, err_, outcome.err);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Marks the child as reaped, so the destructor neither kills nor waits again.
  pid_ = -1;
  outcome.status = StatusOf(status);
  return outcome;
}

Outcome RunRestricted(const std::vector<std::string>& args, const Restrictions& restrictions) {
  return RestrictedEncdec(args, restrictions).Finish();
}

std::optional<std::string> RunInChild(const Restrictions& restrictions,
                                      const std::function<std::string()>& body) {
  int report[2];
  Check(::pipe2(report, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    ::close(report[0]);
    // Exits before the body runs; the parent maps 125 to nullopt.
    if (!Restrict(restrictions)) ::_exit(kCannotDropPrivileges);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      // An exception becomes the reported text instead of unwinding out of the forked child.
      result = std::string("exception: ") + e.what();
    }
    // Loops over partial writes; a failed write ends the loop and leaves the report shortened.
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t put = ::write(report[1], result.data() + done, result.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  // -1 makes Collect poll only the report pipe.
  int none = -1;
  std::string result, ignored;
  Collect(report[0], result, none, ignored);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (StatusOf(status) == kCannotDropPrivileges) return std::nullopt;
  // For example, a body killed by SIGSEGV (11) gives "the child ended with status 139".
  if (StatusOf(status) != 0)
    return "the child ended with status " + std::to_string(StatusOf(status));
  return result;
}

}  // namespace encdec::testing
