/*
 * Writes a run's report as one JSON object per line. Settled, Failed, PassedOver and NotLookedAt
 * each fill an Entry. Line renders it with every field present, and WriteLine appends and flushes
 * it under a mutex. Names go out as they are when they are UTF-8 without backslashes; otherwise
 * both names of the line take the escaped form, which JsonString then quotes. The constructor
 * opens the file with O_EXCL, so its name must not exist yet.
 */
#include "jobs/json_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when there is
// none there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // Lead bytes below 0xC2 (ASCII, continuation bytes, C0 and C1) and above 0xF4 start no sequence;
  // for example, C3 A9 gives 2. A sequence cut off by the end of text also counts as none.
  const std::size_t length = lead < 0xC2   ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  return text;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += Hex4(c);
    } else if (c >= 0x80) {
      if (const std::size_t length = Utf8SequenceAt(text, i)) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
      out += Hex4(c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

namespace {

// The report's file, made new: an existing file (a source, a key) is never
// replaced, nor a link at its name followed.
std::FILE* NewReportFile(const std::filesystem::path& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  // Both an existing name and a link at it get the refusal message rather than a system error.
  if (fd < 0 && (errno == EEXIST || errno == ELOOP)) {
    throw FileAccessError("Cannot write the report " + QuotedName(path) +
                              ": something of that name exists already, and a report is always "
                              "a new file; name another one, or move that one away first",
                          ErrorKind::kRefused);
  }
  if (fd < 0) throw SystemError("Cannot write the report", QuotedName(path), errno);
  std::FILE* file = ::fdopen(fd, "w");
  // No FILE owns the descriptor yet, so it is closed here.
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    throw SystemError("Cannot write the report", QuotedName(path), error);
  }
  return file;
}

}  // namespace

JsonReport::JsonReport(const std::filesystem::path& path, std::string done_status)
    : file_(NewReportFile(path)), done_status_(std::move(done_status)) {}

JsonReport::~JsonReport() {
  std::fclose(file_);
}

namespace {

// Whether a name is written escaped: it is not UTF-8, or holds a backslash
// (which the escaped form doubles, so that no escaped name reads as another).
bool NeedsEscape(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A literal backslash forces the escaped form, since that form writes \xNN and the two must
    // not read alike.
    if (c == '\\') return true;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(name, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

// The escaped form of a name: a backslash doubled, a byte that is not part of
// UTF-8 as \xNN (two lowercase hexadecimal digits), the rest as it is.
std::string EscapedName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    // ASCII, controls included, is copied a byte at a time for JsonString to escape; a stray 0xFF
    // becomes \xff here and \\xff in the file.
    const std::size_t length = c < 0x80 ? 1 : Utf8SequenceAt(name, i);
    if (c == '\\') {
      out += "\\\\";
    } else if (length == 0) {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02x", c);
      out += text;
    } else {
      out.append(name.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  return out;
}

std::string Null() {
  return "null";
}

std::string Bool(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::string JsonReport::Line(const Entry& entry) const {
  const std::string_view source = entry.source.native();
  const std::string_view result = entry.result ? std::string_view(entry.result->native()) : "";
  // One flag covers both names, so a line's source and result share one form and names_escaped
  // describes both.
  const bool escaped = NeedsEscape(source) || NeedsEscape(result);
  const auto name = [escaped](std::string_view text) {
    return JsonString(escaped ? EscapedName(text) : std::string(text));
  };
  std::string line = "{\"source\":" + name(source);
  line += ",\"status\":" + JsonString(entry.status);
  line += ",\"result\":" + (entry.result ? name(result) : Null());
  line += ",\"algorithm\":" + (entry.algorithm ? JsonString(*entry.algorithm) : Null());
  line += ",\"password\":" + (entry.password ? std::to_string(*entry.password) : Null());
  line += ",\"verified\":" + (entry.verified ? Bool(*entry.verified) : Null());
  line += ",\"result_checked\":" + Bool(entry.result_checked);
  line += ",\"source_removed\":" + Bool(entry.source_removed);
  line +=
      ",\"source_kept\":" + (entry.source_kept.empty() ? Null() : JsonString(entry.source_kept));
  line += ",\"reason\":" + (entry.reason.empty() ? Null() : JsonString(entry.reason));
  line += ",\"names_escaped\":" + Bool(escaped);
  return line + "}";
}

void JsonReport::Settled(const Job& job, const JobOutcome& outcome, bool dry) {
  const bool skipped = outcome.status == JobOutcome::Status::kSkipped;
  Entry entry;
  entry.source = job.source;
  // In a dry run, done_status "converted" reads "would be converted"; a skip stays "skipped".
  entry.status = skipped ? "skipped" : dry ? "would be " + done_status_ : done_status_;
  // A result path is given only when a result exists and went to a file, not to standard output.
  const bool result = outcome.HasResult() && !job.ToStandardOutput();
  if (result) entry.result = job.dest;
  if (outcome.algorithm) {
    entry.algorithm = std::string(outcome.algorithm->item);
    // The password position means something only beside its algorithm, so both stay null together.
    entry.password = outcome.password;
  }
  // Without a result, verified is null rather than the default true.
  if (outcome.HasResult()) entry.verified = outcome.verified;
  entry.result_checked = outcome.result_checked;
  entry.source_removed = outcome.source_removed;
  entry.source_kept = outcome.source_kept;
  entry.reason = outcome.reason;
  WriteLine(Line(entry));
}

void JsonReport::Failed(const std::filesystem::path& source, const std::string& reason) {
  WriteWithoutResult(source, "failed", reason);
}

void JsonReport::PassedOver(const std::filesystem::path& source, const std::string& kind) {
  WriteWithoutResult(source, "skipped", kind);
}

void JsonReport::NotLookedAt(const std::filesystem::path& source) {
  WriteWithoutResult(source, "not looked at", "the run was stopped before this file");
}

void JsonReport::WriteWithoutResult(const std::filesystem::path& source, std::string status,
                                    const std::string& reason) {
  Entry entry;
  entry.source = source;
  entry.status = std::move(status);
  entry.reason = reason;
  WriteLine(Line(entry));
}

void JsonReport::WriteLine(const std::string& line) {
  // Worker threads call this at once; the lock keeps lines whole, and the flush hands each line
  // over before the next job settles.
  const std::lock_guard lock(mutex_);
  std::fputs((line + "\n").c_str(), file_);
  std::fflush(file_);
}

}  // namespace encdec
