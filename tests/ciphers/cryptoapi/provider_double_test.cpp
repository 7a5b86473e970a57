// The provider's failures, reached through a double that fails chosen steps
// and logs every call, releases included.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ciphers/cryptoapi/cryptoapi.h"
#include "error/error.h"
#include "testing/errors.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

// One entry per provider call that reports failure; the destroy and release calls return nothing
// and cannot fail.
enum class Step {
  kAcquireNew,
  kAcquireExisting,
  kCreateHash,
  kHashData,
  kDeriveKey,
  kEncrypt,
  kDecrypt
};

// Shared by the test and every provider the factory opens: failing is set up front, calls records
// names in call order, and hashed collects all bytes passed to HashData.
struct ProviderLog {
  std::set<Step> failing;
  std::vector<std::string> calls;
  Bytes hashed;
};

// Stands in for the real provider; Encrypt and Decrypt XOR each byte with 0x5A and ignore the
// final flag, so outputs are easy to predict.
class ProviderDouble final : public CryptoProvider {
 public:
  explicit ProviderDouble(ProviderLog& log) : log_(log) {}

  bool AcquireContext(ContainerMode mode) override {
    return mode == ContainerMode::kCreateNew ? Call(Step::kAcquireNew, "acquire new")
                                             : Call(Step::kAcquireExisting, "acquire existing");
  }
  bool CreateHash() override { return Call(Step::kCreateHash, "create hash"); }
  bool HashData(std::span<const std::uint8_t> data) override {
    // The bytes are logged before the failure check, so they are recorded even when hash data is
    // set to fail.
    log_.hashed.insert(log_.hashed.end(), data.begin(), data.end());
    return Call(Step::kHashData, "hash data");
  }
  bool DeriveKey() override { return Call(Step::kDeriveKey, "derive key"); }
  std::optional<std::size_t> Encrypt(std::span<std::uint8_t> data, bool) override {
    return Transform(Step::kEncrypt, "encrypt", data);
  }
  std::optional<std::size_t> Decrypt(std::span<std::uint8_t> data, bool) override {
    return Transform(Step::kDecrypt, "decrypt", data);
  }
  void DestroyKey() noexcept override { log_.calls.push_back("destroy key"); }
  void DestroyHash() noexcept override { log_.calls.push_back("destroy hash"); }
  void ReleaseContext() noexcept override { log_.calls.push_back("release context"); }

 private:
  // Logs the step's name with " failed" appended when the step is in the failing set; e.g. a
  // failing kCreateHash logs "create hash failed" and returns false.
  bool Call(Step step, const std::string& name) {
    const bool ok = !log_.failing.contains(step);
    log_.calls.push_back(ok ? name : name + " failed");
    return ok;
  }
  // On failure the data is left untouched and nothing is returned; otherwise every byte is XORed
  // and the full length reported, e.g. 'a' becomes 'a' ^ 0x5A.
  std::optional<std::size_t> Transform(Step step, const std::string& name,
                                       std::span<std::uint8_t> data) {
    if (!Call(step, name)) return std::nullopt;
    for (auto& b : data) b ^= 0x5A;
    return data.size();
  }

  // A reference, so the ProviderLog must outlive every double that uses it.
  ProviderLog& log_;
};

class DoubleFactory final : public CryptoProviderFactory {
 public:
  explicit DoubleFactory(ProviderLog& log) : log_(log) {}
  // Each Open gives a new double writing to the same log, so every session the cipher opens
  // appears in one list.
  std::unique_ptr<CryptoProvider> Open() override { return std::make_unique<ProviderDouble>(log_); }

 private:
  ProviderLog& log_;
};

using Calls = std::vector<std::string>;

struct FailureCase {
  std::set<Step> failing;
  Direction dir;
  std::string message;
  Calls calls;  // every acquired thing released, the key before the hash before the context
};

// When both acquire modes fail, nothing was acquired and nothing is released. Each later case adds
// one more acquired object, and those are released in reverse order of acquisition.
const FailureCase kFailures[] = {
    {{Step::kAcquireNew, Step::kAcquireExisting},
     Direction::kEncrypt,
     "Error during CryptAcquireContext for a new key container.\r\n"
     "A container with this name probably already exists.",
     {"acquire new failed", "acquire existing failed"}},
    {{Step::kCreateHash},
     Direction::kEncrypt,
     "Could not create a Hash Object (CryptCreateHash API)",
     {"acquire new", "create hash failed", "release context"}},
    {{Step::kHashData},
     Direction::kDecrypt,
     "Could not calculate a Hash Value (CryptHashData API)",
     {"acquire new", "create hash", "hash data failed", "destroy hash", "release context"}},
    {{Step::kDeriveKey},
     Direction::kEncrypt,
     "Could not create a session key (CryptDeriveKey API)",
     {"acquire new", "create hash", "hash data", "derive key failed", "destroy hash",
      "release context"}},
    {{Step::kEncrypt},
     Direction::kEncrypt,
     "Error during CryptEncrypt.",
     {"acquire new", "create hash", "hash data", "derive key", "encrypt failed", "destroy key",
      "destroy hash", "release context"}},
    {{Step::kDecrypt},
     Direction::kDecrypt,
     "Error during CryptDecrypt.",
     {"acquire new", "create hash", "hash data", "derive key", "decrypt failed", "destroy key",
      "destroy hash", "release context"}},
};

TEST(CryptoApiProvider, EachFailingStepRaisesItsMessageAndReleasesWhatWasAcquired) {
  for (const FailureCase& failure : kFailures) {
    SCOPED_TRACE(failure.message);
    // Through the text operation and through the byte operation that wraps it.
    for (const bool through_bytes : {false, true}) {
      ProviderLog log;
      log.failing = failure.failing;
      CryptoApi cipher(std::make_unique<DoubleFactory>(log));
      Bytes buffer = {'d', 'a', 't', 'a'};
      const testing::RaisedError raised = testing::ErrorOf([&] {
        if (through_bytes) {
          failure.dir == Direction::kEncrypt ? cipher.EncryptByte(buffer, PasswordBytes(u"pw"))
                                             : cipher.DecryptByte(buffer, PasswordBytes(u"pw"));
        } else {
          failure.dir == Direction::kEncrypt ? EncryptString(cipher, u"data", u"pw")
                                             : DecryptString(cipher, u"data", u"pw");
        }
      });
      EXPECT_EQ(raised.number, error_number::kOwn);
      EXPECT_EQ(raised.message, failure.message);
      EXPECT_EQ(log.calls, failure.calls);
      // A failed operation leaves the caller's buffer as it was.
      EXPECT_EQ(buffer, (Bytes{'d', 'a', 't', 'a'}));
    }
  }
}

TEST(CryptoApiProvider, OpensTheExistingContainerWhenANewOneCannotBeMade) {
  ProviderLog log;
  log.failing = {Step::kAcquireNew};
  CryptoApi cipher(std::make_unique<DoubleFactory>(log));
  // With kCreateNew failing, the cipher falls back to kOpenExisting and still encrypts; the
  // double's XOR makes 'a' and 'b' become 'a' ^ 0x5A and 'b' ^ 0x5A.
  EXPECT_EQ(EncryptString(cipher, u"ab"), FromAnsi(Bytes{'a' ^ 0x5A, 'b' ^ 0x5A}));
  EXPECT_EQ(log.calls,
            (Calls{"acquire new failed", "acquire existing", "create hash", "hash data",
                   "derive key", "encrypt", "destroy key", "destroy hash", "release context"}));
}

TEST(CryptoApiProvider, RefusesTextOutsideTheCodePageBeforeAcquiringAnything) {
  ProviderLog log;
  CryptoApi cipher(std::make_unique<DoubleFactory>(log));
  EXPECT_THROW(EncryptString(cipher, u"\u2713"), Error);
  // The empty log shows that the code-page check runs before the factory opens a provider.
  EXPECT_TRUE(log.calls.empty());
}

TEST(CryptoApiProvider, StreamsKeepOneSessionAndEndItWithAFinalCall) {
  ProviderLog log;
  CryptoApi cipher(std::make_unique<DoubleFactory>(log));
  // One and a half chunks; the expected log shows three encrypt calls inside one acquire and one
  // release set, so the stream reuses a single session.
  Bytes data(3 * kStreamChunk / 2, 0x11);
  Bytes out;
  const ByteSink sink = [&](std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
  };
  auto stream = cipher.EncryptStream(data.size(), PasswordBytes(u"pw"));
  stream->Update(data, sink);
  stream->Finish(sink);
  stream.reset();
  EXPECT_EQ(out, Bytes(data.size(), 0x11 ^ 0x5A));
  EXPECT_EQ(log.calls,
            (Calls{"acquire new", "create hash", "hash data", "derive key", "encrypt", "encrypt",
                   "encrypt", "destroy key", "destroy hash", "release context"}));
}

TEST(CryptoApiProvider, HashesTheStoredPasswordsCodePageBytes) {
  ProviderLog log;
  CryptoApi cipher(std::make_unique<DoubleFactory>(log));
  EncryptString(cipher, u"x");
  // A new object's password is empty, so HashData receives no bytes.
  EXPECT_TRUE(log.hashed.empty());  // a new object hashes zero bytes

  log.hashed.clear();
  DecryptString(cipher, u"x", u"P\u00e4ss\u20ac");
  // The password is hashed as its code-page bytes: ä becomes 0xE4 and € becomes 0x80.
  EXPECT_EQ(log.hashed, (Bytes{'P', 0xE4, 's', 's', 0x80}));

  log.hashed.clear();
  // An empty password keeps the one stored by the previous call, so the same bytes are hashed
  // again.
  EncryptString(cipher, u"x");  // the empty password keeps the stored one
  EXPECT_EQ(log.hashed, (Bytes{'P', 0xE4, 's', 's', 0x80}));
}

}  // namespace
}  // namespace encdec
