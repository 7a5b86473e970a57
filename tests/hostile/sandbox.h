#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/process.h"

namespace encdec::testing {

// A folder of its own for one test, removed at the end whatever modes the
// test left in it. Reachable by every user, so that a program running without
// privileges can get at the files the test allows it to.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Write(const std::string& name, std::string_view content,
                              std::filesystem::perms perms = std::filesystem::perms(0644)) const;
  std::filesystem::path Folder(const std::string& name,
                               std::filesystem::perms perms = std::filesystem::perms(0777)) const;

  // Every entry under the root: its kind, permissions and content.
  std::map<std::string, std::string> Snapshot() const;

 private:
  std::filesystem::path root_;
};

std::string ReadFile(const std::filesystem::path& path);

// Names under the folder that carry the temporary-file marker.
std::vector<std::string> PartialFiles(const std::filesystem::path& folder);

// How a child process is restricted before it runs.
struct Restrictions {
  // Runs as the unprivileged user nobody when the tests run as root.
  bool unprivileged = false;
  // Largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ ignored so
  // that a write past it fails with EFBIG; none when unset.
  std::optional<rlim_t> file_size_limit;
};

inline Restrictions AsNobody() {
  Restrictions r;
  r.unprivileged = true;
  return r;
}

inline Restrictions FileSizeLimit(rlim_t bytes) {
  Restrictions r;
  r.file_size_limit = bytes;
  return r;
}

// The exit status a child uses when it could not drop its privileges.
inline constexpr int kCannotDropPrivileges = 125;
// Why dropping privileges is impossible here, or empty when it is possible.
std::string CannotDropPrivilegesReason();

// The built encdec in a child process under restrictions, its standard input
// empty and its outputs collected.
class RestrictedEncdec {
 public:
  RestrictedEncdec(const std::vector<std::string>& args, const Restrictions& restrictions);
  ~RestrictedEncdec();
  RestrictedEncdec(const RestrictedEncdec&) = delete;
  RestrictedEncdec& operator=(const RestrictedEncdec&) = delete;

  pid_t Pid() const { return pid_; }
  // Collects the outputs and waits for the end.
  Outcome Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

Outcome RunRestricted(const std::vector<std::string>& args, const Restrictions& restrictions);

// Runs body in a forked child under restrictions and returns what it returns
// (by convention empty for success, else what went wrong). nullopt when the
// child could not drop its privileges.
std::optional<std::string> RunInChild(const Restrictions& restrictions,
                                      const std::function<std::string()>& body);

}  // namespace encdec::testing
