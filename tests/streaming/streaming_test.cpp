// Files and pipes go through the byte operations piece by piece; these tests
// hold every algorithm's streams to the whole-buffer operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "contract/container_stream.h"
#include "error/error.h"
#include "jobs/transform.h"
#include "testing/containers.h"
#include "testing/errors.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "text/password.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

using testing::ErrorOf;
using testing::RandomBytes;

// Runs a stream over data fed in pieces of the given size.
Bytes RunStream(StreamTransform& stream, const Bytes& data, std::size_t piece) {
  Bytes out;
  const ByteSink sink = [&](std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
  };
  for (std::size_t o = 0; o < data.size(); o += piece) {
    stream.Update(std::span(data).subspan(o, std::min(piece, data.size() - o)), sink);
  }
  stream.Finish(sink);
  return out;
}

class Streaming : public ::testing::TestWithParam<Algorithm> {
 protected:
  std::unique_ptr<Cipher> New() const { return GetParam().create(); }
  fs::path WriteFile(const std::string& name, const Bytes& data) {
    return box_.Write(name, std::string(data.begin(), data.end()));
  }
  static Bytes ReadFile(const fs::path& p) {
    const std::string content = testing::ReadFile(p);
    return Bytes(content.begin(), content.end());
  }

  testing::Sandbox box_;
  const fs::path dir_ = box_.Root();
};

TEST_P(Streaming, StreamsAndWholeBuffersReadEachOther) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{4096},
                           kStreamChunk - 12, kStreamChunk + 5, 2 * kStreamChunk + 3}) {
    const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
    auto cipher = New();
    // Odd piece sizes cross every chunk and block boundary.
    Bytes streamed = RunStream(*cipher->EncryptStream(size, PasswordBytes(u"pass")), plain, 777);
    Bytes whole = streamed;
    cipher->DecryptByte(whole);
    ASSERT_EQ(whole, plain) << size;

    Bytes encrypted = plain;
    cipher->EncryptByte(encrypted);
    EXPECT_EQ(RunStream(*cipher->DecryptStream(encrypted.size()), encrypted, 4099), plain) << size;
    if (!GetParam().IsBlockContainer()) {
      EXPECT_EQ(streamed, encrypted) << size;
    }
  }
}

TEST_P(Streaming, FilesReportTheSameProgressAsBuffers) {
  const Bytes plain = RandomBytes(kStreamChunk + 100, 7);
  const fs::path src = WriteFile("plain", plain);
  auto cipher = New();
  std::vector<int> seen;
  cipher->SetProgressHandler([&](std::int32_t p) { seen.push_back(p); });

  Bytes buffer = plain;
  cipher->EncryptByte(buffer, PasswordBytes(u"pass"));
  const std::vector<int> buffer_encrypt = seen;
  cipher->DecryptByte(buffer);
  const std::vector<int> buffer_decrypt(seen.begin() + buffer_encrypt.size(), seen.end());
  seen.clear();

  // A file job reports the cipher's progress to its observer.
  JobObserver observer;
  observer.progress = [&](std::int32_t p) { seen.push_back(p); };
  testing::EncryptFile(GetParam(), src, dir_ / "sealed", u"pass", observer);
  EXPECT_EQ(seen, buffer_encrypt);
  seen.clear();
  testing::DecryptFile(GetParam(), dir_ / "sealed", dir_ / "back", u"pass", observer);
  EXPECT_EQ(seen, buffer_decrypt);
  EXPECT_EQ(ReadFile(dir_ / "back"), plain);
}

// A pipe's length is unknown until it ends: the algorithms whose output does
// not depend on it take such input as it comes; the block ciphers, whose
// container starts with the length, say that they need it.
TEST_P(Streaming, UnknownLengthIsTakenWhereTheOutputDoesNotDependOnIt) {
  auto cipher = New();
  ASSERT_EQ(cipher->StreamNeedsInputSize(), GetParam().IsBlockContainer());
  if (GetParam().IsBlockContainer()) return;
  std::vector<int> seen;
  cipher->SetProgressHandler([&](std::int32_t p) { seen.push_back(p); });
  const Bytes plain = RandomBytes(2 * kStreamChunk + 5, 11);
  const Bytes streamed =
      RunStream(*cipher->EncryptStream(kUnknownSize, PasswordBytes(u"pass")), plain, 4099);
  // No percentage can be told before the end.
  for (int percent : seen) EXPECT_EQ(percent, 100);
  Bytes whole = plain;
  cipher->EncryptByte(whole);
  EXPECT_EQ(streamed, whole);
  EXPECT_EQ(RunStream(*cipher->DecryptStream(kUnknownSize), whole, 777), plain);
}

// The block ciphers' containers carry a length, checked on the way in and out.
class BlockStreaming : public Streaming {};

TEST_P(BlockStreaming, WrongPasswordFailsAtTheFirstChunkAndWritesNothing) {
  auto cipher = New();
  Bytes sealed = RandomBytes(3 * kStreamChunk, 3);
  cipher->EncryptByte(sealed, PasswordBytes(u"right"));
  auto other = New();
  auto stream = other->DecryptStream(sealed.size(), PasswordBytes(u"wrong"));
  bool emitted = false;
  const ByteSink sink = [&](std::span<const std::uint8_t>) { emitted = true; };
  EXPECT_EQ(ErrorOf([&] { stream->Update(std::span(sealed).first(kStreamChunk), sink); }).message,
            testing::SizeMessage(GetParam().item));
  EXPECT_FALSE(emitted);

  const fs::path src = WriteFile("sealed", sealed);
  EXPECT_THROW(testing::DecryptFile(GetParam(), src, dir_ / "out", u"wrong"), Error);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_P(BlockStreaming, RefusesInputTheContainerCannotDescribe) {
  auto cipher = New();
  EXPECT_NO_THROW(cipher->EncryptStream(kMaxContainerData));
  const std::string too_large =
      ErrorOf([&] { cipher->EncryptStream(std::uint64_t{kMaxContainerData} + 1); }).message;
  EXPECT_NE(too_large.find("too large"), std::string::npos) << too_large;
  // A stored container must hold whole blocks and its header.
  for (std::uint64_t bad : {0, 7, 8, 20}) EXPECT_THROW(cipher->DecryptStream(bad), Error) << bad;
}

TEST_P(Streaming, InputOfAnotherLengthThanAnnouncedIsRefused) {
  auto cipher = New();
  auto shorter = cipher->EncryptStream(10, PasswordBytes(u"p"));
  EXPECT_THROW(RunStream(*shorter, Bytes(9), 9), Error);
  auto longer = cipher->EncryptStream(10, PasswordBytes(u"p"));
  EXPECT_THROW(RunStream(*longer, Bytes(11), 11), Error);
}

std::string Name(const ::testing::TestParamInfo<Algorithm>& info) {
  std::string name;
  for (char c : info.param.item) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

std::vector<Algorithm> BlockCiphers() {
  std::vector<Algorithm> found;
  for (const Algorithm& a : Algorithms()) {
    if (a.IsBlockContainer()) found.push_back(a);
  }
  return found;
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, Streaming,
                         ::testing::ValuesIn(Algorithms().begin(), Algorithms().end()), Name);
INSTANTIATE_TEST_SUITE_P(BlockCiphers, BlockStreaming, ::testing::ValuesIn(BlockCiphers()), Name);

}  // namespace
}  // namespace encdec
