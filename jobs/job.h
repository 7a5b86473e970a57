#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "ciphers/registry.h"
#include "jobs/transform.h"

namespace encdec {

// One piece of work: a source transformed with an algorithm into a
// destination. An empty source is standard input, whose result goes to
// standard output.
struct Job {
  Direction direction = Direction::kEncrypt;
  const Algorithm* algorithm = nullptr;
  std::filesystem::path source;
  std::filesystem::path dest;

  bool OnStandardStreams() const { return source.empty(); }
};

// A job for a file: its result goes to output when given, else next to the
// source under the naming rule.
Job PlanFileJob(Direction direction, const Algorithm& algorithm,
                const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& output = std::nullopt);

// A job from standard input to standard output.
Job PlanStandardStreamsJob(Direction direction, const Algorithm& algorithm);

// What a running job tells its caller. Every member is optional.
struct JobObserver {
  // The input's length, once known, before the work starts.
  std::function<void(std::uint64_t size)> started;
  // The cipher's Progress event.
  std::function<void(std::int32_t percent)> progress;
  // Called between pieces of work; throws Cancelled to stop the job.
  CancelCheck check_cancel;
  // The input bytes done so far, after each piece.
  std::function<void(std::uint64_t input_done)> input_done;
};

// Where a job on the standard streams reads and writes.
struct StandardStreams {
  std::streambuf& in;
  std::optional<std::uint64_t> in_size;  // when standard input is a file of known size
  std::streambuf& out;
};

// Runs a job with the given cipher object (whose key rule applies: an empty
// password keeps the key it has). The cipher reports progress to the observer
// for the length of the run.
void RunJob(const Job& job, Cipher& cipher, const std::u16string& password,
            const JobObserver& observer = {}, StandardStreams* streams = nullptr);

// Runs a job with a new cipher object of its algorithm.
void RunJob(const Job& job, const std::u16string& password, const JobObserver& observer = {},
            StandardStreams* streams = nullptr);

}  // namespace encdec
