#include "jobs/walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "ciphers/naming.h"
#include "jobs/formats.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

class Walker {
 public:
  explicit Walker(const WalkRules& rules) : rules_(rules) {}

  void Visit(const fs::path& path, bool is_root) {
    struct stat st {};
    // A name given as such is taken whatever it is, unless it is a folder:
    // its job says what is wrong with it.
    if (is_root) {
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        VisitFolder(path, st);
      } else {
        result_.files.push_back(
            {path, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0});
      }
      return;
    }
    const bool listed = ::lstat(path.c_str(), &st) == 0;
    const bool link = listed && S_ISLNK(st.st_mode);
    if (link && !rules_.follow_links) {
      ++result_.skipped;
      return;
    }
    // What a link leads to; and the reason, when the entry cannot be looked at.
    if ((!listed || link) && ::stat(path.c_str(), &st) != 0) {
      result_.errors.emplace_back(path, std::strerror(errno));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      VisitFolder(path, st);
    } else if (!S_ISREG(st.st_mode)) {
      ++result_.skipped;
    } else if (!rules_.take(path)) {
      ++result_.skipped;
    } else {
      result_.files.push_back({path, static_cast<std::uint64_t>(st.st_size)});
    }
  }

  WalkResult Take() { return std::move(result_); }

 private:
  void VisitFolder(const fs::path& folder, const struct stat& st) {
    if (!seen_.insert({st.st_dev, st.st_ino}).second) return;  // a loop through links
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(it->path());
    }
    if (error) {
      result_.errors.emplace_back(folder, error.message());
      return;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) Visit(entry, false);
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
  for (const fs::path& root : roots) walker.Visit(root, true);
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
