#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/job.h"

namespace encdec {

// --report FILE: one JSON object per line for each source a run considered,
// written as each is settled, so that a run stopped by a signal leaves a
// complete report of what it did. The file is made new before any work, so
// that a path that cannot be written, or that names an existing file or a
// link, is refused first: a report never replaces anything.
class JsonReport {
 public:
  // done_status: what a finished job is ("converted", "decrypted", ...).
  JsonReport(const std::filesystem::path& path, std::string done_status);
  ~JsonReport();
  JsonReport(const JsonReport&) = delete;
  JsonReport& operator=(const JsonReport&) = delete;

  // A job that finished or was skipped; dry: nothing was written.
  void Settled(const Job& job, const JobOutcome& outcome, bool dry);
  // A job (or a source that never became one) that failed.
  void Failed(const std::filesystem::path& source, const std::string& reason);
  // A path the walk met but did not take ("symbolic link", "age file", ...).
  void PassedOver(const std::filesystem::path& source, const std::string& kind);
  // A source a stopped run never looked at.
  void NotLookedAt(const std::filesystem::path& source);

 private:
  // One line's fields; every line has all of them, null where they say nothing.
  struct Entry {
    std::filesystem::path source;
    std::string status;
    std::optional<std::filesystem::path> result;
    std::optional<std::string> algorithm;
    std::optional<std::size_t> password;
    std::optional<bool> verified;
    bool result_checked = false;
    bool source_removed = false;
    std::string source_kept;
    std::string reason;
  };
  std::string Line(const Entry& entry) const;
  // A line for a source that has no result: its status and why.
  void WriteWithoutResult(const std::filesystem::path& source, std::string status,
                          const std::string& reason);
  void WriteLine(const std::string& line);

  std::FILE* file_;
  std::string done_status_;
  std::mutex mutex_;
};

// A JSON string: quotes, backslashes and control characters escaped; a byte
// that is not UTF-8 is written as the character of its value (U+0000 to
// U+00FF). Names do not go through this alone: a name that is not UTF-8 is
// written in its escaped form (see JsonReport), so that two names never read
// alike.
std::string JsonString(std::string_view text);

}  // namespace encdec
