#include "jobs/json_report.h"

#include <cerrno>

#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when there is
// none there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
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

JsonReport::JsonReport(const std::filesystem::path& path, std::string done_status)
    : file_(std::fopen(path.c_str(), "we")), done_status_(std::move(done_status)) {
  if (file_ == nullptr) throw SystemError("Cannot write the report", QuotedName(path), errno);
}

JsonReport::~JsonReport() {
  std::fclose(file_);
}

void JsonReport::Settled(const Job& job, const JobOutcome& outcome, bool dry) {
  const bool skipped = outcome.status == JobOutcome::Status::kSkipped;
  std::string line = "{\"source\":" + JsonString(job.source.native());
  line += ",\"status\":" + JsonString(skipped ? "skipped"
                                      : dry   ? "would be " + done_status_
                                              : done_status_);
  const bool wrote = !skipped && !dry && !job.ToStandardOutput();
  line += ",\"result\":" + (wrote ? JsonString(job.dest.native()) : std::string("null"));
  line += ",\"algorithm\":" +
          (outcome.algorithm ? JsonString(outcome.algorithm->item) : std::string("null"));
  line += ",\"password\":" +
          (outcome.algorithm ? std::to_string(outcome.password) : std::string("null"));
  line += ",\"verified\":" + std::string(outcome.verified ? "true" : "false");
  if (outcome.result_checked) line += ",\"result_checked\":true";
  if (outcome.source_removed) line += ",\"source_removed\":true";
  line +=
      ",\"reason\":" + (outcome.reason.empty() ? std::string("null") : JsonString(outcome.reason));
  WriteLine(line + "}");
}

void JsonReport::Failed(const std::filesystem::path& source, const std::string& reason) {
  WriteLine("{\"source\":" + JsonString(source.native()) +
            ",\"status\":\"failed\",\"result\":null,\"algorithm\":null,\"reason\":" +
            JsonString(reason) + "}");
}

void JsonReport::WriteLine(const std::string& line) {
  const std::lock_guard lock(mutex_);
  std::fputs((line + "\n").c_str(), file_);
  std::fflush(file_);
}

}  // namespace encdec
