/*
 * Gives each test a private temporary folder and helpers to fill and inspect it. The constructor
 * makes the folder with mkdtemp. Write and Folder create entries under it with chosen modes.
 * Names, Snapshot, ReadFile and PartialFiles read back what a test or a program left there. The
 * destructor reopens every folder and deletes the whole tree.
 */
#include "testing/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "io/destination.h"
#include "testing/errors.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "encdec-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then holds the new
  // folder's name.
  RequireSystem(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
  // 0755 lets other users, such as nobody, pass through the root to the files under it.
  fs::permissions(root_, fs::perms(0755));
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The owner's rights are added when the iterator reaches a folder, before it steps inside.
    // That way folders the test left unreadable or untraversable can still be walked and emptied.
    // Errors are ignored so the destructor never throws.
    if (it->is_directory(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

fs::path Sandbox::Write(const std::string& name, std::string_view content, fs::perms perms) const {
  const fs::path path = root_ / name;
  // The temporary stream closes at the end of this statement. The mode is therefore set only after
  // the content is written, and a read-only mode cannot block the write.
  std::ofstream(path, std::ios::binary).write(content.data(), std::ssize(content));
  fs::permissions(path, perms);
  return path;
}

fs::path Sandbox::Folder(const std::string& name, fs::perms perms) const {
  const fs::path path = root_ / name;
  // Missing parents are created as needed, but only the last folder gets perms.
  fs::create_directories(path);
  fs::permissions(path, perms);
  return path;
}

std::vector<std::string> Sandbox::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, so tests can compare against a fixed list whatever order the directory gives.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Sandbox::Snapshot() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    std::ostringstream description;
    // symlink_status gives a link's own permissions rather than its target's; the mode is written
    // in octal.
    description << std::oct << static_cast<unsigned>(entry.symlink_status().permissions()) << ' ';
    if (entry.is_directory()) {
      description << "folder";
    } else if (entry.is_symlink()) {
      description << "link to " << fs::read_symlink(entry.path()).string();
    } else if (!entry.is_regular_file()) {
      description << "special file";  // a FIFO would block a read
    } else if (std::ifstream in{entry.path(), std::ios::binary}) {
      description << "file " << std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      description << "unreadable file";
    }
    // Keys are paths relative to the root, so two snapshots of one sandbox compare entry by entry.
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
    // Today's temporary names start with the prefix; earlier versions put it
    // after the destination's name.
    if (name.find(kTemporaryPrefix) != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace encdec::testing
