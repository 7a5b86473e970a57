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
// complete report of what it did. The file is made before any work, so that
// a path that cannot be written is refused first.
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

 private:
  void WriteLine(const std::string& line);

  std::FILE* file_;
  std::string done_status_;
  std::mutex mutex_;
};

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 are read as Latin-1, so that every name can be written.
std::string JsonString(std::string_view text);

}  // namespace encdec
