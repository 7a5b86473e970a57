#include "io/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "io/interrupt.h"

namespace encdec {
namespace {

using namespace std::chrono_literals;

// How often the transformation's thread runs the checkpoint while it waits,
// so that a stop request is seen while a read or a write is blocked.
constexpr auto kCheckpointInterval = 50ms;
// How often a stopping pipeline interrupts a thread that has not ended yet.
constexpr auto kWakeInterval = 10ms;

class Pipeline {
 public:
  Pipeline(const PipelineStages& stages, PipelineShape shape) : stages_(stages) {
    pieces_.reserve(std::max<std::size_t>(shape.pieces, 1));
    for (std::size_t i = 0; i < pieces_.capacity(); ++i) {
      pieces_.emplace_back(shape.piece_size);
      empty_.push_back(i);
    }
  }

  void Run() {
    std::thread reader;
    std::thread writer;
    try {
      reader = std::thread([this] { RunStage(&Pipeline::ReadAll, reader_ended_); });
      writer = std::thread([this] { RunStage(&Pipeline::WriteAll, writer_ended_); });
      WaitUntilWritten(TransformAll());
    } catch (...) {
      Stop(std::current_exception());
    }
    EndThread(reader, reader_ended_);
    EndThread(writer, writer_ended_);
    if (error_) std::rethrow_exception(error_);
  }

 private:
  using Lock = std::unique_lock<std::mutex>;

  void RunStage(void (Pipeline::*stage)(), bool& ended) {
    {
      const ThreadStopScope stop_scope(stopping_);
      try {
        (this->*stage)();
      } catch (...) {
        Stop(std::current_exception());
      }
    }
    const std::lock_guard lock(mutex_);
    ended = true;
    changed_.notify_all();
  }

  void ReadAll() {
    for (;;) {
      std::size_t index = 0;
      if (!TakeFrom(empty_, index)) return;
      StreamBuffer& piece = pieces_[index];
      const std::size_t got = stages_.read(piece.Space());
      piece.Commit(got);
      PutInto(read_, index);
      if (got == 0) return;
    }
  }

  // Returns the length of the input.
  std::uint64_t TransformAll() {
    std::uint64_t done = 0;
    Checkpoint(done);
    for (;;) {
      std::size_t index = 0;
      if (!TakeFrom(read_, index, &done)) return done;
      StreamBuffer& piece = pieces_[index];
      const std::size_t got = piece.Data().size();
      if (got == 0) {
        stages_.finish(piece);
        PutInto(transformed_, index, /*last=*/true);
        return done;
      }
      stages_.transform(piece);
      PutInto(transformed_, index);
      Checkpoint(done += got);
    }
  }

  void WriteAll() {
    for (;;) {
      std::size_t index = 0;
      {
        Lock lock(mutex_);
        if (!WaitFor(lock, [this] { return !transformed_.empty() || output_ended_; })) return;
        if (transformed_.empty()) return;
        index = PopFront(transformed_);
      }
      stages_.write(pieces_[index].Data());
      PutInto(empty_, index);
    }
  }

  void WaitUntilWritten(std::uint64_t input_size) {
    Lock lock(mutex_);
    (void)WaitFor(
        lock, [this] { return writer_ended_; }, &input_size);
  }

  // Waits until ready() holds; false if the work is stopping first. With
  // done, the checkpoint runs (unlocked) between waits.
  template <class Ready>
  bool WaitFor(Lock& lock, const Ready& ready, const std::uint64_t* done = nullptr) {
    for (;;) {
      if (stopping_) return false;
      if (ready()) return true;
      if (done == nullptr) {
        changed_.wait(lock);
      } else if (changed_.wait_for(lock, kCheckpointInterval) == std::cv_status::timeout) {
        lock.unlock();
        Checkpoint(*done);
        lock.lock();
      }
    }
  }

  bool TakeFrom(std::deque<std::size_t>& queue, std::size_t& index,
                const std::uint64_t* done = nullptr) {
    Lock lock(mutex_);
    if (!WaitFor(
            lock, [&queue] { return !queue.empty(); }, done))
      return false;
    index = PopFront(queue);
    return true;
  }

  void PutInto(std::deque<std::size_t>& queue, std::size_t index, bool last = false) {
    const std::lock_guard lock(mutex_);
    queue.push_back(index);
    if (last) output_ended_ = true;
    changed_.notify_all();
  }

  static std::size_t PopFront(std::deque<std::size_t>& queue) {
    const std::size_t index = queue.front();
    queue.pop_front();
    return index;
  }

  void Checkpoint(std::uint64_t done) {
    if (stages_.checkpoint) stages_.checkpoint(done);
  }

  // Keeps the first failure and tells every stage to stop.
  void Stop(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    stopping_ = true;
    changed_.notify_all();
  }

  // Joins a stage's thread; one still running after a stop may be blocked in
  // a read or write, which a wake signal interrupts. Signals can arrive just
  // before the call they are meant for, so they are repeated until it ends.
  void EndThread(std::thread& thread, const bool& ended) {
    if (!thread.joinable()) return;
    Lock lock(mutex_);
    while (!ended) {
      if (stopping_) WakeThread(thread.native_handle());
      changed_.wait_for(lock, kWakeInterval);
    }
    lock.unlock();
    thread.join();
  }

  const PipelineStages& stages_;
  std::vector<StreamBuffer> pieces_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> empty_;        // pieces for the reader to fill
  std::deque<std::size_t> read_;         // pieces of input, in order
  std::deque<std::size_t> transformed_;  // pieces of output, in order
  bool output_ended_ = false;
  bool reader_ended_ = false;
  bool writer_ended_ = false;
  std::atomic<bool> stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace

void RunPipeline(const PipelineStages& stages, PipelineShape shape) {
  Pipeline(stages, shape).Run();
}

void RunInSeries(const PipelineStages& stages, std::size_t piece_size) {
  StreamBuffer piece(piece_size);
  std::uint64_t done = 0;
  if (stages.checkpoint) stages.checkpoint(done);
  while (const std::size_t got = stages.read(piece.Space())) {
    piece.Commit(got);
    stages.transform(piece);
    stages.write(piece.Data());
    done += got;
    if (stages.checkpoint) stages.checkpoint(done);
  }
  stages.finish(piece);
  stages.write(piece.Data());
}

}  // namespace encdec
