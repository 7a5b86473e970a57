#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "identify/identify.h"
#include "jobs/cancel_check.h"
#include "jobs/codec.h"

namespace encdec {

// One piece of work: a source transformed with an algorithm into a
// destination. Either end may be a standard stream instead of a file. A
// decryption without an algorithm tells it from the file first.
struct Job {
  Direction direction = Direction::kEncrypt;
  const Algorithm* algorithm = nullptr;  // null: identified from the source
  std::filesystem::path source;          // empty: standard input
  std::filesystem::path dest;            // empty: standard output
  // A legacy decryption whose result is encrypted to age at once.
  bool to_age = false;
  // An existing destination is refused rather than replaced: it may be the
  // original of an age file, or of a converted one.
  bool keep_existing = false;
  // The destination's name was made by the naming rule, not given: only a
  // regular file there is replaced, and the result is the caller's own.
  bool dest_from_rule = false;
  // The folder a walk that follows no links found the source in: the source
  // is opened from it without following links (see SourceFile).
  std::filesystem::path walked_from{};

  bool FromStandardInput() const { return source.empty(); }
  bool ToStandardOutput() const { return dest.empty(); }
};

// A job for a file: its result goes to output when given, else next to the
// source under the naming rule. A null algorithm (decryption only) is told
// from the file when the job runs.
Job PlanFileJob(Direction direction, const Algorithm* algorithm,
                const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& output = std::nullopt);

// A legacy file converted to age: NAME.age, where NAME is the legacy name
// without its "ITEM.ENCRYPTED", unless output names the destination. A null
// algorithm is told from the file.
Job PlanConversion(const Algorithm* algorithm, const std::filesystem::path& source,
                   const std::optional<std::filesystem::path>& output = std::nullopt);

// A job from a file, or standard input (an empty source), to standard output.
// A null algorithm (decryption of a file only) is told from the file.
Job PlanToStandardOutput(Direction direction, const Algorithm* algorithm,
                         const std::filesystem::path& source = {});

// A job from standard input to a file.
Job PlanFromStandardInput(Direction direction, const Algorithm& algorithm,
                          const std::filesystem::path& dest);

// What a running job tells its caller. Every member is optional; a batch
// calls them from its worker threads.
struct JobObserver {
  // The input's length, once known, before the work starts.
  std::function<void(std::uint64_t size)> started;
  // The cipher's Progress event.
  std::function<void(std::int32_t percent)> progress;
  // Called between pieces of work; throws Cancelled to stop the job.
  CancelCheck check_cancel;
  // The input bytes done so far, after each piece.
  std::function<void(std::uint64_t input_done)> input_done;
  // The algorithm a file was identified as, before its work starts.
  std::function<void(const Algorithm& algorithm)> identified;
  // An age file's passphrase costs more than age's default scrypt work
  // factor: called with it before any of it is spent.
  std::function<void(int work_factor, const std::string& key_file)> costly_passphrase;
};

// The process's standard streams, for jobs that read or write them.
struct StandardStreams {
  std::streambuf& in;
  std::optional<std::uint64_t> in_size;  // when standard input is a file of known size
  std::streambuf& out;
};

class PasswordProbes;

// What every job of a run shares.
struct JobSettings {
  // The password of the legacy algorithms in its forms, made once by the
  // caller (null: no password).
  const PasswordForms* password = nullptr;
  const AgeSettings* age = nullptr;
  // Tells the algorithm of files whose job has none; needed only then.
  const Identifier* identifier = nullptr;
  StandardStreams* streams = nullptr;

  // Several legacy passwords, tried in turn on each file (password is then
  // unused), with an identifier for each, in the same order.
  std::vector<const PasswordForms*> passwords;
  std::vector<const Identifier*> identifiers;
  // Made as needed instead of identifiers, for long lists of passwords.
  const PasswordProbes* probes = nullptr;
  // A legacy decryption of a file runs only when its result can be shown
  // right: the block container fits, or for RC4 and Crypto API the content
  // judge recognises the head of the plaintext. A file that is not encrypted
  // under any password but is a recognisable file is skipped.
  bool judge_results = false;
  // RC4 and Crypto API results that nothing shows wrong or right still run
  // (with a chosen algorithm), marked as not verified.
  bool accept_unverified = false;
  // Tries the passwords, and plans, but writes nothing.
  bool dry_run = false;
  // A conversion whose result exists already is skipped when the result can
  // be shown to hold the source (decrypted with the age identities and
  // compared), or, without identities, when it is a complete age file made
  // for the current recipients.
  bool resume = false;
  // Each age result is decrypted again from disk and compared with what was
  // converted; then, with remove_source, the source is removed.
  bool verify = false;
  bool remove_source = false;
  // A batch makes its file results durable a slice at a time (SyncGroup)
  // rather than one flush each; a job is done once its slice is flushed.
  // (Not with verify, which reads each result back from its name.)
  bool group_syncs = false;
};

// The kind of skip of a conversion whose result an earlier run made.
inline constexpr std::string_view kAlreadyConverted = "already converted";

// How a job went, when it did not fail.
struct JobOutcome {
  enum class Status { kDone, kSkipped };
  Status status = Status::kDone;
  const Algorithm* algorithm = nullptr;  // what the source was read as
  std::size_t password = 0;              // the position of the password that passed, from 1
  // Whether the result was shown right: by the container, the content judge,
  // or for a skipped conversion the age file it holds.
  bool verified = true;
  std::string evidence;         // what showed it: "block container", "gzip data", ...
  std::string skip_kind;        // "not encrypted", "already converted", ... when skipped
  std::string reason;           // for a person: why skipped, or a note on the result
  bool result_checked = false;  // the written result was decrypted again and matched
  bool source_removed = false;
  // When the source was to be removed but is kept: why ("not verified").
  std::string source_kept;

  // Whether the job leaves a result: one it wrote (or, in a dry run, would
  // write), or an earlier run's that it found.
  bool HasResult() const { return status == Status::kDone || skip_kind == kAlreadyConverted; }
};

// Runs a job with a new cipher object of its algorithm, identified first when
// the job has none: a file that is not told for certain fails with what was
// found, before anything is written. With judge_results or several
// passwords, the algorithm and password are chosen as the settings say.
JobOutcome RunJob(const Job& job, const JobSettings& settings, const JobObserver& observer = {});

}  // namespace encdec
