/*
 * Checks the CryptoApi cipher against a reference built from Crypto++ MD5 and RC4, through its
 * text path (EncryptString, DecryptString), its byte path (EncryptByte, DecryptByte), file jobs
 * and several threads at once. EncryptByte and Key store a password on the object; later calls
 * made without a password, or with an empty one through EncryptString, reuse it. Further cases pin
 * the refusal of a password outside the code page, which leaves the stored key in place. They also
 * pin the exact messages raised when OpenSSL cannot acquire a context or a file job is refused.
 */
#include "ciphers/cryptoapi/cryptoapi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Crypto++ keeps ARC4 and MD5 in its Weak namespace, which it only exposes when this macro is
// defined before those headers are included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>
#include <cryptopp/md5.h>

#include "ciphers/cryptoapi/openssl_provider.h"
#include "error/error.h"
#include "jobs/transform.h"
#include "testing/errors.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/vectors.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

using testing::Hex;
using testing::RandomBytes;

namespace fs = std::filesystem;

// RC4 from an independent implementation.
Bytes ReferenceRc4(const Bytes& key, Bytes data) {
  // ARC4 is keyed from the whole key buffer, so the zeroed tail bytes of ReferenceCryptoApi's key
  // still count toward its length.
  CryptoPP::Weak::ARC4 rc4(key.data(), key.size());
  // Works in place on the by-value copy, so the caller's buffer is left untouched.
  rc4.ProcessString(data.data(), data.size());
  return data;
}

// The whole cipher from independent parts: RC4 under the MD5 digest's first
// five bytes followed by eleven zero bytes.
Bytes ReferenceCryptoApi(const Bytes& password, const Bytes& data) {
  // MD5's digest is 16 bytes, so the key starts at 16 bytes; after the fill below it holds 5
  // digest bytes (40 bits) and 11 zeros.
  Bytes key(CryptoPP::Weak::MD5::DIGESTSIZE);
  CryptoPP::Weak::MD5().CalculateDigest(key.data(), password.data(), password.size());
  std::fill(key.begin() + 5, key.end(), std::uint8_t{0});
  return ReferenceRc4(key, data);
}

// Fills 0 through 255 so that every code-page byte appears once, then converts them to UTF-16
// text.
std::u16string AllCodePageCharacters() {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  return FromAnsi(all);
}

TEST(CryptoApiSessionKey, ReproducesThePublishedSample) {
  // Only the digest's first five bytes make the key; the rest must not count.
  const Bytes digest =
      Hex("7340e6e274"
          "a1b2c3d4e5f60718293a4b");
  // Pre-filling with 0xEE means any byte DeriveRc4SessionKey failed to write would show up in the
  // comparison below.
  SecretArray<std::uint8_t, 16> key;
  key.fill(0xEE);  // every byte is written, the salt too
  // The fixed-extent span needs at least 16 bytes; the two hex pieces give 5 + 11 = 16.
  DeriveRc4SessionKey(std::span<const std::uint8_t, 16>(digest.data(), 16), key);
  EXPECT_EQ(Bytes(key.begin(), key.end()), Hex("7340e6e274"
                                               "0000000000000000000000"));

  // Bytes 0 through 31 as plaintext expose the first 32 keystream bytes of RC4 under the derived
  // key.
  Bytes plain(32);
  std::iota(plain.begin(), plain.end(), 0);
  EXPECT_EQ(ReferenceRc4(Bytes(key.begin(), key.end()), plain),
            Hex("2659de2444fa369c110cbb9db6a2bd24042ee3ba7276f3278dd5b42f56cff8c9"));
}

// Each object is new, so the empty password uses the MD5 digest of zero bytes.
TEST(CryptoApi, MatchesKnownAnswersThroughTextAndBytes) {
  const std::u16string text = u"Attack at dawn";
  // Each vector names a password and its ciphertext; all three paths below must agree with it,
  // each through a fresh object.
  for (const testing::Vector& known : testing::ReadVectors("cryptoapi/known_answers.vec")) {
    SCOPED_TRACE(known["Password"]);
    const std::u16string password = Utf8ToUtf16(known["Password"]);
    const Bytes expected = Hex(known["Ciphertext"]);
    // EncryptString returns one UTF-16 unit per byte, so ToAnsi turns it back into bytes for
    // comparison.
    EXPECT_EQ(ToAnsi(EncryptString(CryptoApi(), text, password)), expected);
    Bytes buffer = ToAnsi(text);
    CryptoApi().EncryptByte(buffer, PasswordBytes(password));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(DecryptString(CryptoApi(), FromAnsi(expected), password), text);
  }
}

TEST(CryptoApi, TextsComeBackWithTheirLength) {
  // The third text is built with an explicit length of 9 because the literal contains a nul, which
  // would otherwise end the string early.
  const std::u16string texts[] = {u"", u"a", u"Attack at dawn", std::u16string(u"nul\0and\r\n", 9),
                                  AllCodePageCharacters()};
  const std::u16string passwords[] = {u"", u"secret", u"\u20acuro \u00ff"};
  for (std::u16string_view password : passwords) {
    for (const std::u16string& text : texts) {
      SCOPED_TRACE(Utf16ToUtf8(password) + " / " + std::to_string(text.size()));
      CryptoApi cipher;
      const std::u16string encrypted = EncryptString(cipher, text, password);
      // RC4 is a stream cipher, so the output has exactly as many characters as the input, the
      // empty text included.
      EXPECT_EQ(encrypted.size(), text.size());
      // The empty text encrypts to itself and a very short one could match by chance, so only
      // longer texts are required to change.
      if (text.size() > 8) {
        EXPECT_NE(encrypted, text);
      }
      EXPECT_EQ(DecryptString(cipher, encrypted, password), text);
    }
  }
}

TEST(CryptoApi, BytePathAgreesWithTextPathAndComesBack) {
  // Lengths sit on either side of 256 and just past 65536; each length seeds its own random input.
  for (const std::size_t n : {0u, 1u, 2u, 15u, 255u, 256u, 257u, 4096u, 65537u}) {
    SCOPED_TRACE(n);
    const Bytes original = RandomBytes(n, static_cast<unsigned>(n));
    CryptoApi cipher;
    Bytes buffer = original;
    // Besides encrypting, this stores the password, which the text call and DecryptByte below
    // reuse.
    cipher.EncryptByte(buffer, PasswordBytes(u"secret"));
    EXPECT_EQ(buffer.size(), n);
    EXPECT_EQ(buffer, ToAnsi(EncryptString(cipher, FromAnsi(original))));
    cipher.DecryptByte(buffer);
    EXPECT_EQ(buffer, original);
  }
}

TEST(CryptoApi, SameTextAndPasswordGiveTheSameResult) {
  const std::u16string text = u"The same text, twice.";
  CryptoApi cipher;
  const std::u16string first = EncryptString(cipher, text, u"secret");
  // No salt or nonce is involved: the same object again, the stored password, and a fresh object
  // all give identical output.
  EXPECT_EQ(EncryptString(cipher, text, u"secret"), first);
  EXPECT_EQ(EncryptString(cipher, text), first);
  EXPECT_EQ(EncryptString(CryptoApi(), text, u"secret"), first);
}

// Confirms that the password is hashed into a session key, not fed to RC4 as it stands.
TEST(CryptoApi, DiffersFromRc4UnderThePasswordItself) {
  const Bytes data = RandomBytes(64, 7);
  for (const std::u16string password : {u"secret", u"a", u"0123456789abcdef"}) {
    SCOPED_TRACE(Utf16ToUtf8(password));
    Bytes buffer = data;
    CryptoApi().EncryptByte(buffer, PasswordBytes(password));
    EXPECT_NE(buffer, ReferenceRc4(ToAnsi(password), data));
  }
}

// Sessions on several threads share the provider's setup: each password,
// keyed many times over and at once, still gives the reference's bytes.
TEST(CryptoApi, ThreadsKeyingAtOnceMatchTheReference) {
  constexpr int kThreads = 4;
  constexpr int kPasswordsPerThread = 150;
  const Bytes data = RandomBytes(4096, 11);
  // Each thread counts into its own slot, so no two threads write the same element; the vector is
  // read only after every join.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while threads run.
    threads.emplace_back([&, t] {
      CryptoApi cipher;
      for (int i = 0; i < kPasswordsPerThread; ++i) {
        const std::string password = "thread " + std::to_string(t) + " try " + std::to_string(i);
        const Bytes password_bytes(password.begin(), password.end());
        Bytes buffer = data;
        // RC4 decryption is the same keystream XOR as encryption, so DecryptByte must equal the
        // reference's encryption.
        cipher.DecryptByte(buffer, password_bytes);
        if (buffer != ReferenceCryptoApi(password_bytes, data)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(CryptoApi, KeepsThePasswordUntilAnotherIsSet) {
  const std::u16string text = u"Attack at dawn";
  const std::u16string under_secret = EncryptString(CryptoApi(), text, u"secret");
  const std::u16string under_empty = EncryptString(CryptoApi(), text);

  CryptoApi cipher;
  cipher.Key(PasswordBytes(u"secret"));
  EXPECT_EQ(EncryptString(cipher, text), under_secret);
  // An empty password given to EncryptString keeps the stored key, unlike Key with an empty
  // password on the next line.
  EXPECT_EQ(EncryptString(cipher, text, u""), under_secret);
  cipher.Key(PasswordBytes(u""));  // set directly, the empty text is a password like any other
  EXPECT_EQ(EncryptString(cipher, text), under_empty);
}

TEST(CryptoApi, RefusesAPasswordOutsideTheCodePageAndKeepsTheKey) {
  const std::u16string text = u"Attack at dawn";
  CryptoApi cipher;
  cipher.Key(PasswordBytes(u"secret"));
  const testing::RaisedError raised = testing::ErrorOf(
      [&] { EncryptString(cipher, text, u"\u043f\u0430\u0440\u043e\u043b\u044c"); });
  EXPECT_EQ(raised.number, error_number::kOwn);
  EXPECT_NE(raised.message.find("password"), std::string::npos) << raised.message;
  // The refused password leaves the earlier "secret" key in place.
  EXPECT_EQ(EncryptString(cipher, text), EncryptString(CryptoApi(), text, u"secret"));
}

TEST(CryptoApi, ReportsNoProgress) {
  CryptoApi cipher;
  int reports = 0;
  cipher.SetProgressHandler([&](std::int32_t) { ++reports; });
  // 100000 bytes through both byte operations and one text call must trigger no progress call at
  // all.
  Bytes buffer = RandomBytes(100000, 1);
  cipher.EncryptByte(buffer, PasswordBytes(u"secret"));
  cipher.DecryptByte(buffer);
  EncryptString(cipher, u"text");
  EXPECT_EQ(reports, 0);
}

// Points OpenSSL's module search at a folder for the life of the object.
class ModuleFolder {
 public:
  explicit ModuleFolder(const fs::path& folder) {
    // The getenv pointer is copied into a string before setenv runs, since setenv may invalidate
    // it.
    if (const char* old = getenv("OPENSSL_MODULES")) saved_ = old;
    setenv("OPENSSL_MODULES", folder.c_str(), 1);
  }
  ~ModuleFolder() {
    if (saved_) {
      setenv("OPENSSL_MODULES", saved_->c_str(), 1);
    } else {
      unsetenv("OPENSSL_MODULES");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CryptoApi, ReportsTheAcquireErrorWhenTheLegacyModuleIsMissing) {
  const testing::Sandbox box;
  // An empty folder gives OpenSSL no provider module to load, so acquiring a context fails.
  const fs::path empty = box.Folder("no-modules");
  {
    const ModuleFolder no_modules(empty);
    const testing::RaisedError raised =
        testing::ErrorOf([&] { EncryptString(CryptoApi(), u"text", u"secret"); });
    EXPECT_EQ(raised.number, error_number::kOwn);
    EXPECT_EQ(raised.message,
              "Error during CryptAcquireContext for a new key container.\r\n"
              "A container with this name probably already exists.");
  }
  // Runs after the variable is restored, showing that one failed acquire does not prevent later
  // objects from working.
  EXPECT_EQ(DecryptString(CryptoApi(), EncryptString(CryptoApi(), u"text", u"pw"), u"pw"), u"text");
}

class CryptoApiFiles : public ::testing::Test {
 protected:
  // Each test gets a fresh sandbox root; the helpers below read and write whole files as raw
  // bytes.
  void SetUp() override { dir_ = box_.Root(); }

  static void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The default-constructed end iterator reads until end of file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t EntryCount() const {
    // Counts the sandbox entries so a refused job can be shown to have left no new file behind.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  testing::Sandbox box_;
  fs::path dir_;
};

TEST_F(CryptoApiFiles, RoundTripsFilesAsTheBytePathDoes) {
  for (const std::size_t n : {0u, 1u, 1000u, 100000u}) {
    SCOPED_TRACE(n);
    const Bytes content = RandomBytes(n, static_cast<unsigned>(n) + 3);
    const fs::path source = dir_ / "report.doc";
    const fs::path encrypted = dir_ / "report.docCrypto API.ENCRYPTED";
    const fs::path decrypted = dir_ / "report.docCrypto API.ENCRYPTED.DECRYPTED";
    Write(source, content);
    // Dereferenced without a check, so the "Crypto API" name must be registered.
    const Algorithm& cryptoapi = *FindAlgorithm("Crypto API");
    testing::EncryptFile(cryptoapi, source, encrypted, u"secret");
    Bytes expected = content;
    // The file must hold exactly the byte path's output, with no header or length added.
    CryptoApi().EncryptByte(expected, PasswordBytes(u"secret"));
    EXPECT_EQ(Read(encrypted), expected);
    testing::DecryptFile(cryptoapi, encrypted, decrypted, u"secret");
    EXPECT_EQ(Read(decrypted), content);
  }
}

TEST_F(CryptoApiFiles, WritesNothingWhenRefused) {
  const fs::path source = dir_ / "report.doc";
  const fs::path existing = dir_ / "existing";
  Write(source, Bytes{1, 2, 3});
  Write(existing, Bytes{9, 9});
  const Algorithm& cryptoapi = *FindAlgorithm("Crypto API");
  // A check mark lies outside the code page, so both jobs are refused whether or not the target
  // already exists.
  EXPECT_THROW(testing::EncryptFile(cryptoapi, source, existing, u"\u2713"), Error);
  EXPECT_THROW(testing::EncryptFile(cryptoapi, source, dir_ / "new", u"\u2713"), Error);
  EXPECT_EQ(Read(existing), (Bytes{9, 9}));
  // Only the source and the existing file remain: the refused job to "new" created nothing.
  EXPECT_EQ(EntryCount(), 2u);

  const testing::RaisedError raised = testing::ErrorOf(
      [&] { testing::DecryptFile(cryptoapi, dir_ / "missing", dir_ / "new", u"k"); });
  EXPECT_EQ(raised.message,
            "Error in CryptoApi DecryptFile procedure (Source file does not exist).");
  EXPECT_EQ(EntryCount(), 2u);
}

}  // namespace
}  // namespace encdec
