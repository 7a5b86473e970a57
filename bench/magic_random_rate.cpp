// Measures how often libmagic names uniformly random buffers of the sizes the
// probe judges, which types it names, and how often the content judge (text
// rule, libmagic behind the trusted types' signatures) recognises them; with
// the time of one libmagic call beside one judgement. "of trusted" counts the
// names that are of a trusted type: libmagic gives them to random bytes too
// (raw MPEG audio frames, say), which is why the judge also wants the type's
// signature.
//
// Usage: magic_random_rate [BUFFERS_PER_SIZE]   (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "contract/bytes.h"
#include "identify/content_judge.h"
#include "identify/file_signatures.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long buffers = argc > 1 ? std::atol(argv[1]) : 20000;
  const encdec::ContentJudge judge;
  std::mt19937_64 gen(20240314);
  std::printf("%6s %8s %16s %11s | %10s %10s | %9s %9s\n", "size", "buffers", "libmagic names",
              "of trusted", "too short", "recognised", "us/magic", "us/judge");
  std::map<std::string, long> all_types;
  for (const std::size_t size : {16, 64, 256, 1024, 4096}) {
    long named = 0, trusted = 0, too_short = 0, recognised = 0;
    Clock::duration magic_time{}, judge_time{};
    encdec::Bytes bytes(size);
    for (long i = 0; i < buffers; ++i) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
      const auto t0 = Clock::now();
      const std::string mime = judge.MimeType(bytes);
      const auto t1 = Clock::now();
      const encdec::ContentVerdict verdict = judge.Judge(bytes, true);
      const auto t2 = Clock::now();
      magic_time += t1 - t0;
      judge_time += t2 - t1;
      if (mime != "application/octet-stream") {
        ++named;
        ++all_types[mime];
        for (const encdec::FileType& type : encdec::TrustedFileTypes()) {
          trusted += type.HasMimeType(mime);
        }
      }
      too_short += verdict.recognition == encdec::Recognition::kTooShortToTell;
      recognised += verdict.recognition == encdec::Recognition::kRecognised;
    }
    std::printf("%6zu %8ld %8ld (%5.2f%%) %11ld | %10ld %10ld | %9.1f %9.2f\n", size, buffers,
                named, 100.0 * static_cast<double>(named) / static_cast<double>(buffers), trusted,
                too_short, recognised, Microseconds(magic_time) / static_cast<double>(buffers),
                Microseconds(judge_time) / static_cast<double>(buffers));
  }
  std::printf("\nTypes libmagic gave random buffers (count):\n");
  for (const auto& [type, count] : all_types) std::printf("  %7ld  %s\n", count, type.c_str());
}
