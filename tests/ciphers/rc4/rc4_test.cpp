/*
 * Checks RC4 against published vectors and against OpenSSL for random keys, random lengths and key
 * streams applied in pieces. It then checks the object's behaviour. Each call starts the key
 * stream over, and an unkeyed object leaves data unchanged. An empty key after a key raises
 * division by zero and leaves the identity permutation. Progress goes out in steps per byte, and a
 * missing source file gives a message naming RC4.
 */
#include "ciphers/rc4/rc4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "error/error.h"
#include "jobs/transform.h"
#include "testing/errors.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/vectors.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

Bytes FromString(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// RC4 from OpenSSL's legacy provider, as an independent implementation.
Bytes OpenSslRc4(const Bytes& key, Bytes data) {
  // One library context holding both providers is made on first use and kept for the process; RC4
  // is fetched from the legacy provider.
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "legacy");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
  EXPECT_NE(rc4, nullptr);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(c, rc4, nullptr, nullptr, nullptr);
  // The key length is set after the cipher is chosen and before the key is passed, so keys of any
  // length from 1 to 256 bytes are used whole.
  EVP_CIPHER_CTX_set_key_length(c, static_cast<int>(key.size()));
  EVP_EncryptInit_ex2(c, nullptr, key.data(), nullptr, nullptr);
  int len = 0;
  // data.data() may be null for an empty vector, so the update is skipped and empty data comes
  // back as it was.
  if (!data.empty()) {
    EVP_EncryptUpdate(c, data.data(), &len, data.data(), static_cast<int>(data.size()));
  }
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(rc4);
  return data;
}

TEST(Rc4, PublishedVectors) {
  for (const testing::Vector& v : testing::ReadVectors("rc4/published.vec")) {
    SCOPED_TRACE(v["Key"]);
    RC4 rc4;
    Bytes data = FromString(v["Plaintext"].c_str());
    rc4.EncryptByte(data, PasswordBytes(Utf8ToUtf16(v["Key"])));
    EXPECT_EQ(data, testing::Hex(v["Ciphertext"]));
    // No password means the key just set is reused, and the fresh key stream restores the
    // plaintext.
    rc4.DecryptByte(data);
    EXPECT_EQ(data, FromString(v["Plaintext"].c_str()));
  }
}

TEST(Rc4, MatchesOpenSslForRandomKeysAndLengths) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    // Key lengths from 1 to 256 and data lengths from 0 to 2999.
    Bytes key(1 + rng() % 256), data(rng() % 3000);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    RC4 rc4;
    Bytes ours = data;
    rc4.EncryptByte(ours, key);
    ASSERT_EQ(ours, OpenSslRc4(key, data)) << "key length " << key.size();
  }
}

// The key stream runs in unrolled stretches between fixed positions of the
// permutation index; pieces of any length, started anywhere, must join up.
TEST(Rc4, KeyStreamInPiecesOfAnyLengthMatchesOpenSsl) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    Bytes key(1 + rng() % 32), data(100000);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    RC4 rc4;
    rc4.Key(key);
    Rc4Stream stream(rc4.Permutation());
    Bytes ours = data;
    for (std::size_t o = 0; o < ours.size();) {
      // Pieces of 0 to 99 bytes, with the last one cut to what remains; a zero-length piece must
      // leave the stream where it was.
      const std::size_t piece = std::min<std::size_t>(rng() % 100, ours.size() - o);
      stream.Apply(ours.data() + o, piece);
      o += piece;
    }
    ASSERT_EQ(ours, OpenSslRc4(key, data)) << "round " << round;
  }
}

TEST(Rc4, EveryCallStartsTheKeyStreamAfresh) {
  RC4 rc4;
  const std::u16string text = u"The same text twice";
  const std::u16string once = EncryptString(rc4, text, u"pw");
  EXPECT_EQ(once.size(), text.size());
  EXPECT_EQ(EncryptString(rc4, text, u"pw"), once);
  EXPECT_EQ(EncryptString(rc4, text), once);  // empty password: the key already set
  EXPECT_EQ(DecryptString(rc4, once), text);
  EXPECT_EQ(EncryptString(rc4, once), text);  // its own inverse
}

TEST(Rc4, NewObjectWithoutPasswordLeavesDataUnchanged) {
  RC4 rc4;
  Bytes data = FromString("unchanged");
  rc4.EncryptByte(data);
  EXPECT_EQ(data, FromString("unchanged"));
  rc4.Key(PasswordBytes(u""));  // the empty text on a new object does nothing
  rc4.EncryptByte(data);
  EXPECT_EQ(data, FromString("unchanged"));
}

TEST(Rc4, EmptyKeyAfterAKeyFailsAndLeavesTheIdentityPermutation) {
  RC4 rc4;
  rc4.Key(PasswordBytes(u"secret"));
  const testing::RaisedError raised = testing::ErrorOf([&] { rc4.Key(PasswordBytes(u"")); });
  EXPECT_EQ(raised.number, error_number::kDivisionByZero);
  // Unlike Gost and SkipJack, the refused key does not keep the "secret" state: the permutation is
  // reset to 0..255 in order.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(rc4.Permutation()[i], i);
}

TEST(Rc4, ReportsProgressPerByte) {
  RC4 rc4;
  std::vector<int> seen;
  rc4.SetProgressHandler([&](std::int32_t p) { seen.push_back(p); });
  Bytes ten(10);
  rc4.EncryptByte(ten, PasswordBytes(u"k"));
  // Ten bytes give eleven reports: 0 before the first byte, then 10 more per byte up to 100.
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  seen.clear();
  Bytes none;
  rc4.EncryptByte(none);
  // Empty data still reports completion once.
  EXPECT_EQ(seen, std::vector<int>{100});
}

TEST(Rc4, MissingSourceUsesItsClassName) {
  const testing::RaisedError raised = testing::ErrorOf([] {
    testing::DecryptFile(*FindAlgorithm("RC4"), "/nonexistent/encdec-file",
                         "/tmp/encdec-never-written", u"k");
  });
  EXPECT_EQ(raised.message, "Error in RC4 DecryptFile procedure (Source file does not exist).");
}

}  // namespace
}  // namespace encdec
