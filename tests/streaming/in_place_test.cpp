// The in-place stream interface, as an overlapped pipeline drives it: input
// read straight into buffers the caller owns, transformed where it lies and
// handed on from the same memory; and streams that own what they need, so
// the cipher object that made them may be destroyed or re-keyed meanwhile.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "error/error.h"
#include "text/password.h"

namespace encdec {
namespace {

bool IsBlockCipher(const Algorithm& a) {
  return a.item != "RC4" && a.item != "Crypto API";
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

std::unique_ptr<StreamTransform> MakeStream(Cipher& cipher, Direction dir, std::size_t size,
                                            std::u16string_view password) {
  return dir == Direction::kEncrypt ? cipher.EncryptStream(size, PasswordBytes(password))
                                    : cipher.DecryptStream(size, PasswordBytes(password));
}

// Piece sizes that start and end anywhere in a block, the container's header
// included; they repeat until the input ends.
constexpr std::size_t kPieceSizes[] = {1, 3, 8, 4, 9, 13, 16, 100, 4099, 7, 1000};

// A pipeline without threads: pieces are read into a ring of buffers, and the
// output of each is handed on only once every other buffer of the ring has
// been filled and transformed after it.
// in_place: the stream must leave its output in the buffer's own memory.
Bytes RunRing(StreamTransform& stream, const Bytes& input, bool in_place = true) {
  constexpr std::size_t kRing = 3;
  std::vector<StreamBuffer> ring(kRing, StreamBuffer(5000));
  std::deque<StreamBuffer*> queued;
  Bytes out;
  const auto hand_on = [&out](const StreamBuffer& b) {
    out.insert(out.end(), b.Data().begin(), b.Data().end());
  };
  std::size_t at = 0;
  for (std::size_t k = 0; at < input.size(); ++k) {
    StreamBuffer& buffer = ring[k % kRing];
    if (queued.size() == kRing) {
      hand_on(*queued.front());
      queued.pop_front();
    }
    const std::size_t n = std::min(kPieceSizes[k % std::size(kPieceSizes)], input.size() - at);
    const std::span<std::uint8_t> space = buffer.Space();
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
    buffer.Commit(n);
    stream.Transform(buffer);
    // The output lies in the buffer's own memory: nothing was copied out.
    const std::uint8_t* first = space.data() - StreamBuffer::kHeadroom;
    EXPECT_TRUE(!in_place || buffer.Data().empty() ||
                (buffer.Data().data() >= first &&
                 buffer.Data().data() + buffer.Data().size() <= space.data() + space.size()));
    queued.push_back(&buffer);
    at += n;
  }
  for (const StreamBuffer* b : queued) hand_on(*b);
  StreamBuffer last(16);
  stream.Finish(last);
  hand_on(last);
  return out;
}

class InPlace : public ::testing::TestWithParam<Algorithm> {
 protected:
  std::unique_ptr<Cipher> New() const { return GetParam().create(); }
};

TEST_P(InPlace, PiecesInARingOfBuffersGiveTheWholeBufferResult) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{20}, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    const Bytes plain = RandomBytes(size, static_cast<unsigned>(size) + 1);
    auto cipher = New();
    const Bytes streamed = RunRing(*MakeStream(*cipher, Direction::kEncrypt, size, u"pw"), plain);
    Bytes whole = streamed;
    cipher->DecryptByte(whole);
    EXPECT_EQ(whole, plain);

    Bytes sealed = plain;
    cipher->EncryptByte(sealed);
    if (!IsBlockCipher(GetParam())) {
      EXPECT_EQ(streamed, sealed);
    }
    EXPECT_EQ(RunRing(*MakeStream(*cipher, Direction::kDecrypt, sealed.size(), {}), sealed), plain);
  }
}

// What happens to the cipher object halfway through a stream.
enum class Disturbance { kNone, kDestroyed, kReKeyed };

struct StreamRun {
  Bytes output;
  std::vector<std::int32_t> progress;
};

StreamRun RunDisturbed(const Algorithm& algorithm, Direction dir, const Bytes& input,
                       Disturbance disturbance) {
  StreamRun run;
  std::unique_ptr<Cipher> cipher = algorithm.create();
  cipher->SetProgressHandler([&run](std::int32_t p) { run.progress.push_back(p); });
  const auto stream = MakeStream(*cipher, dir, input.size(), u"the first key");
  const ByteSink sink = [&run](std::span<const std::uint8_t> b) {
    run.output.insert(run.output.end(), b.begin(), b.end());
  };
  const std::size_t half = input.size() / 2;
  StreamBuffer piece(4099);
  bool disturbed = false;
  for (std::size_t at = 0; at < input.size();) {
    if (at >= half && !disturbed) {
      disturbed = true;
      if (disturbance == Disturbance::kDestroyed) cipher.reset();
      if (disturbance == Disturbance::kReKeyed) {
        cipher->Key(PasswordBytes(u"another key"));
        cipher->SetProgressHandler([](std::int32_t) { ADD_FAILURE() << "the new handler ran"; });
      }
    }
    const std::size_t n = std::min(piece.Capacity(), input.size() - at);
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, piece.Space().begin());
    piece.Commit(n);
    stream->Transform(piece);
    sink(piece.Data());
    at += n;
  }
  stream->Finish(sink);
  return run;
}

TEST_P(InPlace, AStreamRunsOnWhenItsCipherIsDestroyedOrReKeyed) {
  const Bytes plain = RandomBytes(60000, 5);
  auto sealer = New();
  Bytes sealed = plain;
  sealer->EncryptByte(sealed, PasswordBytes(u"the first key"));

  const StreamRun calm = RunDisturbed(GetParam(), Direction::kDecrypt, sealed, Disturbance::kNone);
  ASSERT_EQ(calm.output, plain);
  const StreamRun calm_encrypt =
      RunDisturbed(GetParam(), Direction::kEncrypt, plain, Disturbance::kNone);
  for (Disturbance disturbance : {Disturbance::kDestroyed, Disturbance::kReKeyed}) {
    SCOPED_TRACE(disturbance == Disturbance::kDestroyed ? "destroyed" : "re-keyed");
    const StreamRun back = RunDisturbed(GetParam(), Direction::kDecrypt, sealed, disturbance);
    EXPECT_EQ(back.output, calm.output);
    EXPECT_EQ(back.progress, calm.progress);

    const StreamRun encrypted = RunDisturbed(GetParam(), Direction::kEncrypt, plain, disturbance);
    EXPECT_EQ(encrypted.progress, calm_encrypt.progress);
    // The block ciphers draw new random words each time: the result must
    // read back under the first key.
    Bytes opened = encrypted.output;
    New()->DecryptByte(opened, PasswordBytes(u"the first key"));
    EXPECT_EQ(opened, plain);
    if (!IsBlockCipher(GetParam())) {
      EXPECT_EQ(encrypted.output, calm_encrypt.output);
    }
  }
}

std::string Name(const ::testing::TestParamInfo<Algorithm>& info) {
  std::string name;
  for (char c : info.param.item) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, InPlace,
                         ::testing::ValuesIn(Algorithms().begin(), Algorithms().end()), Name);

// A stream whose output is not its input transformed in place implements
// Update and Finish(sink): each byte twice, then a trailer.
class Doubler final : public StreamTransform {
 public:
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override {
    Bytes out;
    for (std::uint8_t b : input) out.insert(out.end(), {b, b});
    sink(out);
  }
  void Finish(const ByteSink& sink) override { sink(Bytes{0xEE}); }
};

TEST(CopyingStream, RunsInBuffersAsWellAsWithASink) {
  const Bytes input = RandomBytes(20000, 9);
  Bytes expected;
  for (std::uint8_t b : input) expected.insert(expected.end(), {b, b});
  expected.push_back(0xEE);
  Doubler in_buffers;
  EXPECT_EQ(RunRing(in_buffers, input, false), expected);
}

// A stream must implement one of the two ways.
class Neither final : public StreamTransform {};

TEST(CopyingStream, AStreamThatImplementsNeitherWaySaysSo) {
  Neither stream;
  const ByteSink sink = [](std::span<const std::uint8_t>) {};
  EXPECT_THROW(stream.Update(Bytes(3), sink), std::logic_error);
  StreamBuffer piece(16);
  piece.Commit(0);
  EXPECT_THROW(stream.Transform(piece), std::logic_error);
  EXPECT_THROW(stream.Finish(sink), std::logic_error);
}

TEST(StreamBuffer, RefusesWhatItsMemoryCannotHold) {
  StreamBuffer buffer(32);
  EXPECT_TRUE(buffer.Data().empty());  // nothing allocated yet
  EXPECT_EQ(buffer.Space().size(), 32u);
  EXPECT_THROW(buffer.Commit(33), std::logic_error);
  buffer.Commit(10);
  EXPECT_EQ(buffer.Prepend(StreamBuffer::kHeadroom).size(), StreamBuffer::kHeadroom);
  EXPECT_EQ(buffer.Data().size(), 10 + StreamBuffer::kHeadroom);
  EXPECT_THROW(buffer.Prepend(1), std::logic_error);
  EXPECT_THROW(buffer.DropBack(27), std::logic_error);
  EXPECT_THROW(buffer.Narrow(20, 7), std::logic_error);
  buffer.Narrow(20, 6);
  EXPECT_EQ(buffer.Data().size(), 6u);

  const Bytes held = buffer.Adopt(Bytes(100000, 7));  // output larger than the capacity
  EXPECT_EQ(held.size(), 32 + StreamBuffer::kHeadroom);
  EXPECT_EQ(buffer.Data().size(), 100000u);
  EXPECT_EQ(buffer.Space().size(), 32u);  // and the buffer serves as before
}

}  // namespace
}  // namespace encdec
