// The default stream of a class that cannot work piece by piece: it gathers
// the input and transforms it at the end, on its own copy of the object.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/cipher.h"
#include "contract/progress.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

// Adds the key's first byte to every byte, reporting progress per byte.
class AddCipher : public Cipher {
 public:
  std::string_view CipherWord() const override { return "Add"; }

 protected:
  void MakeKey(PasswordView password) override { key_ = password[0]; }
  std::unique_ptr<Cipher> Clone() const override { return std::make_unique<AddCipher>(*this); }
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override {
    ApplyPassword(password);
    ProgressTracker progress(static_cast<std::int64_t>(buffer.size()), progress_handler());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = static_cast<std::uint8_t>(dir == Direction::kEncrypt ? buffer[i] + key_
                                                                       : buffer[i] - key_);
      progress.Step(static_cast<std::int64_t>(i));
    }
    progress.Finish();
  }

 private:
  std::uint8_t key_ = 0;
};

// The same without Clone: it can make no stream.
class UnclonedCipher final : public AddCipher {
 protected:
  std::unique_ptr<Cipher> Clone() const override { return nullptr; }
};

TEST(WholeBufferStream, OutlivesAndIgnoresARekeyedOrDestroyedObject) {
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7};
  Bytes expected = plain;
  std::vector<std::int32_t> expected_progress;
  AddCipher calm;
  calm.SetProgressHandler([&](std::int32_t p) { expected_progress.push_back(p); });
  calm.EncryptByte(expected, PasswordBytes(u"\x10"));
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "re-keyed");
    std::vector<std::int32_t> progress;
    auto cipher = std::make_unique<AddCipher>();
    cipher->SetProgressHandler([&progress](std::int32_t p) { progress.push_back(p); });
    auto stream = cipher->EncryptStream(plain.size(), PasswordBytes(u"\x10"));
    Bytes out;
    const ByteSink sink = [&out](std::span<const std::uint8_t> b) {
      out.insert(out.end(), b.begin(), b.end());
    };
    stream->Update(std::span(plain).first(3), sink);
    if (destroy) {
      cipher.reset();
    } else {
      cipher->Key(PasswordBytes(u"\x20"));
      cipher->SetProgressHandler({});
    }
    stream->Update(std::span(plain).subspan(3), sink);
    stream->Finish(sink);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(progress, expected_progress);
  }
}

TEST(WholeBufferStream, AClassThatNeitherStreamsNorClonesSaysSo) {
  UnclonedCipher cipher;
  EXPECT_THROW(cipher.EncryptStream(3, PasswordBytes(u"k")), std::logic_error);
}

}  // namespace
}  // namespace encdec
