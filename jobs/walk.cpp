#include "jobs/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "ciphers/naming.h"
#include "io/files.h"
#include "jobs/formats.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

class Walker {
 public:
  explicit Walker(const WalkRules& rules) : rules_(rules) {}

  void VisitRoot(const fs::path& path) {
    struct stat st {};
    // A name given as such is taken whatever it is, unless it is a folder:
    // its job says what is wrong with it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      result_.files.push_back(
          {path, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0, {}});
      return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      result_.errors.emplace_back(path, std::strerror(errno));
      return;
    }
    VisitFolder(fd, path, st, rules_.follow_links ? fs::path() : path);
    ::close(fd);
  }

  WalkResult Take() { return std::move(result_); }

 private:
  void VisitFolder(int fd, const fs::path& folder, const struct stat& st, const fs::path& root) {
    if (!seen_.insert({st.st_dev, st.st_ino}).second) return;  // a loop through links
    std::vector<std::string> names;
    try {
      names = FolderNames(fd, folder);
    } catch (const std::exception& e) {
      result_.errors.emplace_back(folder, FolderError(e.what()));
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) VisitEntry(fd, folder, name, root);
  }

  void VisitEntry(int folder_fd, const fs::path& folder, const std::string& name,
                  const fs::path& root) {
    const fs::path path = folder / name;
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result_.errors.emplace_back(path, std::strerror(errno));
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!rules_.follow_links) {
        PassOver(path, "symbolic link");
        return;
      }
      if (::fstatat(folder_fd, name.c_str(), &st, 0) != 0) {  // what the link leads to
        result_.errors.emplace_back(path, std::strerror(errno));
        return;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      const int no_links = rules_.follow_links ? 0 : O_NOFOLLOW;
      const int fd =
          ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_links);
      if (fd < 0) {
        result_.errors.emplace_back(path, std::strerror(errno));
        return;
      }
      VisitFolder(fd, path, st, root);
      ::close(fd);
    } else if (!S_ISREG(st.st_mode)) {
      PassOver(path, SpecialKind(st.st_mode));
    } else if (!rules_.take(path)) {
      PassOver(path, KindByName(path));
    } else {
      result_.files.push_back({path, static_cast<std::uint64_t>(st.st_size), root});
    }
  }

  void PassOver(const fs::path& path, std::string kind) {
    ++result_.skipped;
    result_.passed_over.push_back({path, std::move(kind)});
  }

  static std::string SpecialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    return "not a regular file";
  }

  // Why a regular file's name keeps it out of the run.
  static std::string KindByName(const fs::path& path) {
    if (HasDecryptedEnding(path)) return "decryption result";
    if (HasAgeEnding(path)) return "age file";
    return "encdec result";
  }

  // The system's reason alone, as the unreadable folder is named beside it.
  static std::string FolderError(std::string_view message) {
    const std::size_t colon = message.rfind(": ");
    return std::string(colon == std::string_view::npos ? message : message.substr(colon + 2));
  }

  const WalkRules& rules_;
  WalkResult result_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::function<bool(const fs::path& file)> TakeRule(Direction direction, bool convert,
                                                   bool /*algorithm_chosen*/) {
  if (direction == Direction::kEncrypt && !convert) {
    return [](const fs::path& file) { return !IsResultName(file); };
  }
  // Every file is considered, whatever its name says: it is identified, or
  // tried under the chosen algorithm. Only the results of decryption (and,
  // for a conversion, age files) are left out by name.
  return [convert](const fs::path& file) {
    if (HasDecryptedEnding(file)) return false;
    return !(convert && HasAgeEnding(file));
  };
}

WalkResult Walk(const std::vector<fs::path>& roots, const WalkRules& rules) {
  Walker walker(rules);
  for (const fs::path& root : roots) walker.VisitRoot(root);
  WalkResult result = walker.Take();
  RemoveRepeats(result.files);
  return result;
}

void RemoveRepeats(std::vector<FoundFile>& files) {
  std::set<fs::path> seen;
  std::erase_if(files, [&seen](const FoundFile& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file.path, error);
    if (error) absolute = file.path;
    return !seen.insert(absolute.lexically_normal()).second;
  });
}

}  // namespace encdec
