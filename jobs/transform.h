#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>

#include "contract/cipher.h"
#include "error/error.h"
#include "io/destination.h"
#include "io/sync_group.h"
#include "jobs/cancel_check.h"
#include "jobs/codec.h"

namespace encdec {

// What a transformation tells its caller between two pieces: it may stop the
// work (throw Cancelled), and it learns how many input bytes are done, for
// progress that does not depend on the cipher's own percentages.
struct PieceObserver {
  CancelCheck check_cancel;
  std::function<void(std::uint64_t input_done)> input_done;

  void AfterPiece(std::uint64_t done) const {
    if (check_cancel) check_cancel();
    if (input_done) input_done(done);
  }
};

// Where a transformation reads: a file, or a stream such as standard input.
class JobInput {
 public:
  virtual ~JobInput() = default;
  // The input's length, when it is known before the end.
  virtual std::optional<std::uint64_t> KnownSize() const = 0;
  // Makes the length known, if need be by gathering the input first; returns it.
  virtual std::uint64_t MeasureSize() = 0;
  // Reads up to out.size() bytes; fewer only at the end.
  virtual std::size_t Read(std::span<std::uint8_t> out) = 0;
};

// Where a transformation writes: a destination file, or a stream such as
// standard output. Nothing counts as written before Commit.
class JobOutput {
 public:
  virtual ~JobOutput() = default;
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  virtual void Commit() = 0;
  // Whether anything has reached the destination before Commit: only a
  // stream lets what was written stay when the work fails.
  virtual bool WroteAnything() const { return false; }
  // How messages name the destination.
  virtual std::string Name() const { return "the destination"; }
};

// A regular file, opened at once: a missing one raises the cipher's
// missing-source message, anything but a regular file "not a regular file".
// (The missing-source message names the cipher when there is one.)
// beneath: as for SourceFile (io/files.h); folder_fd, when given, the
// JobFolder the source's name is opened in.
std::unique_ptr<JobInput> OpenFileInput(const Cipher* cipher, Direction dir,
                                        const std::filesystem::path& source, mode_t* mode,
                                        const std::filesystem::path& beneath = {},
                                        int folder_fd = -1);
// A stream of bytes, whose length is in_size when the stream is a file of
// known size; otherwise it is gathered in a spool when a cipher needs it.
std::unique_ptr<JobInput> OpenStreamInput(std::streambuf& in, std::optional<std::uint64_t> in_size);
// While one lives on a thread, the file results that thread commits join the
// group (Destination::CommitInto) rather than each being synced on its own.
class GroupedCommits {
 public:
  explicit GroupedCommits(SyncGroup& group);
  ~GroupedCommits();
  GroupedCommits(const GroupedCommits&) = delete;
  GroupedCommits& operator=(const GroupedCommits&) = delete;
};

// A destination file (see io/destination.h) made with the given mode, in
// the folder open on folder_fd when given.
std::unique_ptr<JobOutput> OpenFileOutput(
    const std::filesystem::path& dest, mode_t mode,
    Destination::Existing existing = Destination::Existing::kReplace,
    Destination::Naming naming = Destination::Naming::kGiven, int folder_fd = -1);
// A stream, flushed at Commit.
std::unique_ptr<JobOutput> OpenStreamOutput(std::streambuf& out,
                                            std::string name = "standard output");

// The core of every file and stream operation: the input, read in pieces
// through the codec's stream, into the output, committed only when all went
// well. before_work learns the input's length once it is known (if ever),
// before the work starts.
void Transform(Codec& codec, JobInput& input, JobOutput& output, const PieceObserver& observer = {},
               const std::function<void(std::uint64_t size)>& before_work = {});

// The missing-source error of a cipher's file operation: "Error in Skipjack
// EncryptFile procedure (Source file does not exist).".
Error MissingSourceError(const Cipher& cipher, Direction dir);

}  // namespace encdec
