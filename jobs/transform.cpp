#include "jobs/transform.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "contract/container_stream.h"
#include "io/destination.h"
#include "io/files.h"
#include "io/interrupt.h"
#include "io/pipeline.h"
#include "io/spool.h"

namespace encdec {
namespace {

// More than any input a block container takes in either direction: a spool
// that reaches it stops, and the cipher refuses that length before it writes.
constexpr std::uint64_t kSpoolLimit = kMaxContainerData + kContainerHeader + 8;

class FileInput final : public JobInput {
 public:
  FileInput(const std::filesystem::path& source, const std::filesystem::path& beneath)
      : file_(source, beneath) {}
  FileInput(int folder_fd, const std::filesystem::path& source) : file_(folder_fd, source) {}
  std::optional<std::uint64_t> KnownSize() const override { return file_.Size(); }
  std::uint64_t MeasureSize() override { return file_.Size(); }
  std::size_t Read(std::span<std::uint8_t> out) override { return file_.Read(out); }
  mode_t Mode() const { return file_.Mode(); }

 private:
  SourceFile file_;
};

class StreamInput final : public JobInput {
 public:
  StreamInput(std::streambuf& in, std::optional<std::uint64_t> size) : in_(in), size_(size) {}
  std::optional<std::uint64_t> KnownSize() const override { return size_; }
  std::uint64_t MeasureSize() override {
    if (!size_) {
      spool_.emplace();
      size_ = spool_->Fill(in_, kSpoolLimit);
    }
    return *size_;
  }
  std::size_t Read(std::span<std::uint8_t> out) override {
    if (spool_) return spool_->Read(out);
    return static_cast<std::size_t>(
        in_.sgetn(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
  }

 private:
  std::streambuf& in_;
  std::optional<std::uint64_t> size_;
  std::optional<SpoolFile> spool_;
};

thread_local SyncGroup* grouped_commits = nullptr;

class FileOutput final : public JobOutput {
 public:
  FileOutput(const std::filesystem::path& dest, mode_t mode, Destination::Existing existing,
             Destination::Naming naming, int folder_fd)
      : destination_(dest, mode, existing, naming, folder_fd) {}
  void Write(std::span<const std::uint8_t> data) override { destination_.Write(data); }
  void Commit() override {
    if (grouped_commits != nullptr) {
      destination_.CommitInto(*grouped_commits);
    } else {
      destination_.Commit();
    }
  }

 private:
  Destination destination_;
};

class StreamOutput final : public JobOutput {
 public:
  StreamOutput(std::streambuf& out, std::string name) : out_(out), name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  void Write(std::span<const std::uint8_t> data) override {
    // Once a stop signal has come, nothing more goes out: an input cut short
    // by the stop (standard input closed behind it) gives no result.
    ThrowIfInterrupted();
    const auto size = static_cast<std::streamsize>(data.size());
    if (size > 0) wrote_ = true;
    Checked([&] { return out_.sputn(reinterpret_cast<const char*>(data.data()), size) == size; });
  }
  // What failed to reach the stream itself says so on its own.
  bool WroteAnything() const override { return wrote_ && !failed_; }
  void Commit() override {
    ThrowIfInterrupted();
    Checked([&] { return out_.pubsync() == 0; });
  }

 private:
  // Runs one operation on the stream, noting when it fails (by its result or
  // by an error the stream raises).
  template <class Operation>
  void Checked(const Operation& operation) {
    bool done = false;
    try {
      done = operation();
    } catch (...) {
      failed_ = true;
      throw;
    }
    if (!done) {
      failed_ = true;
      throw FileAccessError("Cannot write " + name_);
    }
  }

  std::streambuf& out_;
  std::string name_;
  bool wrote_ = false;
  bool failed_ = false;
};

}  // namespace

GroupedCommits::GroupedCommits(SyncGroup& group) {
  grouped_commits = &group;
}

GroupedCommits::~GroupedCommits() {
  grouped_commits = nullptr;
}

Error MissingSourceError(const Cipher& cipher, Direction dir) {
  const char* op = dir == Direction::kEncrypt ? "EncryptFile" : "DecryptFile";
  return OwnError("Error in " + std::string(cipher.CipherWord()) + " " + op +
                      " procedure (Source file does not exist).",
                  ErrorKind::kNotFound);
}

std::unique_ptr<JobInput> OpenFileInput(const Cipher* cipher, Direction dir,
                                        const std::filesystem::path& source, mode_t* mode,
                                        const std::filesystem::path& beneath, int folder_fd) {
  struct stat st {};
  const bool exists = folder_fd >= 0 ? ::fstatat(folder_fd, source.filename().c_str(), &st, 0) == 0
                                     : SourceExists(source);
  if (cipher != nullptr && !exists) throw MissingSourceError(*cipher, dir);
  auto input = folder_fd >= 0 ? std::make_unique<FileInput>(folder_fd, source)
                              : std::make_unique<FileInput>(source, beneath);
  if (mode != nullptr) *mode = input->Mode();
  return input;
}

std::unique_ptr<JobInput> OpenStreamInput(std::streambuf& in,
                                          std::optional<std::uint64_t> in_size) {
  return std::make_unique<StreamInput>(in, in_size);
}

std::unique_ptr<JobOutput> OpenFileOutput(const std::filesystem::path& dest, mode_t mode,
                                          Destination::Existing existing,
                                          Destination::Naming naming, int folder_fd) {
  return std::make_unique<FileOutput>(dest, mode, existing, naming, folder_fd);
}

std::unique_ptr<JobOutput> OpenStreamOutput(std::streambuf& out, std::string name) {
  return std::make_unique<StreamOutput>(out, std::move(name));
}

void Transform(Codec& codec, JobInput& input, JobOutput& output, const PieceObserver& observer,
               const std::function<void(std::uint64_t size)>& before_work) {
  std::optional<std::uint64_t> size = input.KnownSize();
  if (!size && codec.NeedsInputSize()) size = input.MeasureSize();
  if (size && before_work) before_work(*size);

  const std::unique_ptr<StreamTransform> stream = codec.Open(size.value_or(kUnknownSize));
  // Input is read straight into the piece the stream transforms in place, and
  // the piece's data written out from there: no copies in between.
  const PipelineStages stages{
      .read = [&input](std::span<std::uint8_t> out) { return input.Read(out); },
      .transform = [&stream](StreamBuffer& piece) { stream->Transform(piece); },
      .finish = [&stream](StreamBuffer& last) { stream->Finish(last); },
      .write = [&output](std::span<const std::uint8_t> data) { output.Write(data); },
      .checkpoint = [&observer](std::uint64_t done) { observer.AfterPiece(done); },
  };
  // Reading and writing overlap the cipher unless the whole input is one piece.
  try {
    if (size && *size <= kStreamChunk) {
      // A piece the size of the input and some room, not a whole chunk: a
      // folder of small files is not bound by clearing a mebibyte for each.
      constexpr std::uint64_t kRoom = 8192;
      const std::uint64_t piece = (*size + kRoom + 4095) / 4096 * 4096;
      RunInSeries(stages, static_cast<std::size_t>(std::min<std::uint64_t>(piece, kStreamChunk)));
    } else {
      RunPipeline(stages);
    }
    output.Commit();
  } catch (const Error& e) {
    // A file keeps nothing of a failed result; a stream has what was written.
    if (!output.WroteAnything()) throw;
    const std::string end = e.Message().ends_with('.') ? " " : ". ";
    throw Error(e.Number(),
                e.Message() + end + "What was written to " + output.Name() +
                    " before this is incomplete: do not use it.",
                e.Kind(), e.Source());
  }
}

}  // namespace encdec
