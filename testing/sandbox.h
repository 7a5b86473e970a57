#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace encdec::testing {

// A folder of its own for one test, with a name no other test run shares,
// removed at the end whatever modes the test left in it. Reachable by every
// user, so that a program running without privileges can get at the files
// the test allows it to.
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
  // The names of the entries directly in the root, sorted.
  std::vector<std::string> Names() const;

  // Every entry under the root: its kind, permissions and content.
  std::map<std::string, std::string> Snapshot() const;

 private:
  std::filesystem::path root_;
};

std::string ReadFile(const std::filesystem::path& path);

// Names under the folder that look like a temporary result of encdec.
std::vector<std::string> PartialFiles(const std::filesystem::path& folder);

}  // namespace encdec::testing
