/*
 * Drives RunPipeline and RunInSeries through MemoryStages, whose five lambdas read slices of a
 * counting input, add one to every byte, append a trailer at the end, collect the output and
 * record progress. A test builds one MemoryStages, may arm one fail counter or the cancel
 * threshold, runs the work, and then inspects the counters and output the lambdas left behind. The
 * lambdas capture `this`, so the MemoryStages object must outlive the run that uses its stages.
 * The last test swaps in pipe-backed read or write stages to show that a cancel from the
 * checkpoint reaches a stage blocked in a system call.
 */
#include "io/pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"
#include "io/fd.h"

namespace encdec {
namespace {

using namespace std::chrono_literals;

// Input and output in memory; the transformation adds one to every byte and
// the end appends a trailer, so order, completeness and the end all show.
class MemoryStages {
 public:
  explicit MemoryStages(std::size_t size) : input_(size) {
    // iota on uint8_t wraps, so the input runs 0, 1, …, 255, 0, 1, …; a piece written out of order
    // or twice then breaks the comparison with Expected().
    std::iota(input_.begin(), input_.end(), std::uint8_t{0});
  }

  PipelineStages Stages() {
    return {
        .read =
            [this](std::span<std::uint8_t> out) {
              // reads_ counts every call before the check, so fail_read_at_ = 5 throws on the
              // fifth call; the default 0 never matches, because the count is already 1 on the
              // first call.
              ++reads_;
              if (reads_ == fail_read_at_) throw std::runtime_error("read failed");
              // Once offset_ reaches the input's size, n is 0; this is the only way the stage
              // reports that the input is used up.
              const std::size_t n = std::min(out.size(), input_.size() - offset_);
              std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(offset_), n, out.begin());
              offset_ += n;
              return n;
            },
        .transform =
            [this](StreamBuffer& piece) {
              // Same pattern as reads: the n-th transform throws when fail_transform_at_ is n, and
              // 0 disables it.
              if (++transforms_ == fail_transform_at_) throw std::runtime_error("transform failed");
              for (auto& b : piece.Data()) ++b;
            },
        .finish =
            [](StreamBuffer& last) {
              // Expected() puts these three bytes after all the transformed input, so the tests
              // require the finished piece to come out last and once.
              last.Adopt(Bytes{'E', 'N', 'D'});
            },
        .write =
            [this](std::span<const std::uint8_t> data) {
              if (++writes_ == fail_write_at_) throw std::runtime_error("write failed");
              output_.insert(output_.end(), data.begin(), data.end());
            },
        .checkpoint =
            [this](std::uint64_t done) {
              // A checkpoint whose progress goes backwards raises logic_error, which no test
              // catches, so any run reporting non-monotonic progress fails.
              if (done < last_done_) throw std::logic_error("progress went back");
              last_done_ = done;
              // 0 disables cancelling; with cancel_after_ = 640 the first checkpoint reporting 640
              // or more throws Cancelled.
              if (cancel_after_ != 0 && done >= cancel_after_) throw Cancelled();
            },
    };
  }

  // Applies the same +1 and trailer the stages apply, computed without the pipeline, as the
  // reference output.
  Bytes Expected() const {
    Bytes expected = input_;
    for (auto& b : expected) ++b;
    expected.insert(expected.end(), {'E', 'N', 'D'});
    return expected;
  }

  // Members stay public so tests read the counters directly and arm a failure through a member
  // pointer.
  Bytes input_;
  Bytes output_;
  std::size_t offset_ = 0;
  int reads_ = 0, transforms_ = 0, writes_ = 0;
  int fail_read_at_ = 0, fail_transform_at_ = 0, fail_write_at_ = 0;
  std::uint64_t cancel_after_ = 0;
  std::uint64_t last_done_ = 0;
};

// A small piece size makes lengths like 37 * 64 + 5 = 2373 span 38 pieces, the last one only 5
// bytes.
constexpr std::size_t kPiece = 64;

TEST(PipelineTest, OutputIsTheInputTransformedInOrderForEveryLengthAndShape) {
  for (const std::size_t pieces : {1u, 2u, 4u}) {
    // The sizes cover empty input, one byte, one short of a piece, exactly one piece, one over,
    // and many pieces with a partial tail.
    for (const std::size_t size : {0ul, 1ul, kPiece - 1, kPiece, kPiece + 1, 37 * kPiece + 5}) {
      SCOPED_TRACE("pieces " + std::to_string(pieces) + ", size " + std::to_string(size));
      MemoryStages threaded(size);
      RunPipeline(threaded.Stages(), {.pieces = pieces, .piece_size = kPiece});
      EXPECT_EQ(threaded.output_, threaded.Expected());
      // The last progress the checkpoint saw equals the input size, so the final checkpoint
      // accounted for every byte read.
      EXPECT_EQ(threaded.last_done_, size);

      MemoryStages serial(size);
      RunInSeries(serial.Stages(), kPiece);
      EXPECT_EQ(serial.output_, serial.Expected());
    }
  }
}

TEST(PipelineTest, AFailureInAnyStageStopsAllAndIsRethrown) {
  struct Case {
    const char* what;
    // A pointer to member lets one loop arm a different counter in each case.
    int MemoryStages::*fail_at;
  };
  for (const Case& c : {Case{"read failed", &MemoryStages::fail_read_at_},
                        Case{"transform failed", &MemoryStages::fail_transform_at_},
                        Case{"write failed", &MemoryStages::fail_write_at_}}) {
    SCOPED_TRACE(c.what);
    MemoryStages stages(100 * kPiece);
    // The fifth call of the chosen stage throws, with 6400 bytes still unread.
    stages.*c.fail_at = 5;
    try {
      RunPipeline(stages.Stages(), {.pieces = 3, .piece_size = kPiece});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // Nothing is read or written much past the failure, and the trailer of a
    // finished stream never appears.
    EXPECT_LE(stages.reads_, 5 + 3);
    // 8 * 64 = 512 bytes bounds how much of the 6400-byte input reached the output before the
    // stop.
    EXPECT_LT(stages.output_.size(), 8 * kPiece);
    // Every input piece here is a full 64 bytes, so an output size of 3 modulo 64 could only come
    // from the "END" trailer having been written.
    EXPECT_NE(stages.output_.size() % kPiece, 3u);
  }
}

TEST(PipelineTest, ACheckpointThatThrowsCancelsTheWork) {
  MemoryStages stages(100 * kPiece);
  stages.cancel_after_ = 10 * kPiece;
  // cancel_after_ is 640 bytes, ten pieces of 64.
  EXPECT_THROW(RunPipeline(stages.Stages(), {.pieces = 3, .piece_size = kPiece}), Cancelled);
  // At most the ten pieces before the threshold may have been transformed.
  EXPECT_LE(stages.transforms_, 10);
  EXPECT_LE(stages.output_.size(), 10 * kPiece);
}

// A pipe whose other end stays open and idle: reads from it block, and so do
// writes once it is full.
struct IdlePipe {
  IdlePipe() {
    // O_CLOEXEC keeps the pipe's descriptors out of any child process the program starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~IdlePipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // fds[0] is the read end and fds[1] the write end, as pipe2 returns them.
  int fds[2];
};

// A stop asked for while a read or a write is blocked on an idle pipe ends
// the work within moments instead of waiting for the pipe.
TEST(PipelineTest, StopsWhileAReadOrAWriteIsBlockedOnAPipe) {
  for (const bool block_in_write : {false, true}) {
    SCOPED_TRACE(block_in_write ? "blocked write" : "blocked read");
    IdlePipe in;
    IdlePipe out;
    if (!block_in_write) {
      const std::uint8_t some[3] = {1, 2, 3};
      // Three bytes let the first read return data; the next read then blocks because the write
      // end stays open and idle.
      WriteFully(in.fds[1], some, "pipe");
    }
    // 16 MiB of input in 1 MiB pieces: in the blocked-write case the pipe's buffer fills long
    // before the input runs out, so a write blocks.
    MemoryStages memory(std::size_t{16} << 20);
    std::atomic<bool> cancel = false;
    PipelineStages stages = memory.Stages();
    if (!block_in_write) {
      // The pipe read replaces the memory read, so the memory input is not used in this case.
      stages.read = [&](std::span<std::uint8_t> o) { return ReadSome(in.fds[0], o, "pipe"); };
    } else {
      stages.write = [&](std::span<const std::uint8_t> d) { WriteFully(out.fds[1], d, "pipe"); };
    }
    // The replaced checkpoint only watches the flag; progress is no longer recorded.
    stages.checkpoint = [&](std::uint64_t) {
      if (cancel) throw Cancelled();
    };
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The canceller sets the flag after 200 ms; the 10 s bound below shows the blocked stage did
    // not hold the run for the pipe.
    EXPECT_THROW(RunPipeline(stages, {.pieces = 3, .piece_size = 1 << 20}), Cancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

}  // namespace
}  // namespace encdec
