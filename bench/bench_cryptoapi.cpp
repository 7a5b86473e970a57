// CryptoApi's byte path against OpenSSL's RC4 under the same derived session
// key, over the same 64 MiB; and the cost of one password tried on a file's
// head (key + decrypt 4 KiB) against OpenSSL keyed directly from MD5.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ciphers/cryptoapi/cryptoapi.h"
#include "ciphers/cryptoapi/openssl_provider.h"
#include "text/codepage.h"
#include "text/password.h"

namespace {

// This is 64 MiB, or 67,108,864 bytes, used for the bulk runs.
constexpr std::size_t kSize = std::size_t{64} << 20;
const std::u16string kPassword = u"benchmark password";

// The generator is seeded with 42, so each call with the same n yields the same bytes on either
// side. Each byte keeps the low 8 bits of a 64-bit draw.
encdec::Bytes RandomBytes(std::size_t n) {
  std::mt19937_64 gen(42);
  encdec::Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// A failed OpenSSL call becomes an exception naming the step, so the run stops instead of timing a
// half-built cipher.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// This builds the RC4 key for the OpenSSL side. The password's ANSI bytes are hashed with MD5, and
// the digest goes through DeriveRc4SessionKey.
std::array<std::uint8_t, encdec::kRc4SessionKeySize> SessionKey() {
  const encdec::Bytes password = encdec::ToAnsi(kPassword);
  std::array<std::uint8_t, encdec::kMd5DigestSize> digest{};
  unsigned int size = 0;
  Require(
      EVP_Digest(password.data(), password.size(), digest.data(), &size, EVP_md5(), nullptr) == 1,
      "MD5");
  std::array<std::uint8_t, encdec::kRc4SessionKeySize> key{};
  encdec::DeriveRc4SessionKey(digest, key);
  return key;
}

void BM_CryptoApiEncryptByte(benchmark::State& state) {
  // state.range(0) is the byte count, either kSize or 64.
  encdec::Bytes buffer = RandomBytes(static_cast<std::size_t>(state.range(0)));
  encdec::CryptoApi cipher;
  // The cipher is keyed once. Each iteration then encrypts the previous iteration's output in
  // place, which leaves RC4's per-byte work unchanged.
  cipher.Key(encdec::PasswordBytes(kPassword));
  for (auto _ : state) {
    cipher.EncryptByte(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  // For example, 12 iterations over 64 MiB report 768 MiB processed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslRc4(benchmark::State& state) {
  encdec::Bytes buffer = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // A private library context means the legacy provider, which OpenSSL 3 needs for RC4, is loaded
  // only for this benchmark.
  OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(library, "legacy");
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(library, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Require(legacy && rc4 && ctx, "OpenSSL RC4");
  const auto key = SessionKey();
  for (auto _ : state) {
    int written = 0;
    // Initialising with the key on every pass restarts the keystream, so each iteration pays for
    // key setup plus one pass over the buffer.
    Require(EVP_EncryptInit_ex2(ctx, rc4, key.data(), nullptr, nullptr) == 1 &&
                EVP_EncryptUpdate(ctx, buffer.data(), &written, buffer.data(),
                                  static_cast<int>(buffer.size())) == 1,
            "RC4");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  // Objects are freed in the reverse order of creation, after timing ends.
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(library);
}

constexpr std::size_t kHeadSize = 4096;
// Passwords are cycled, so iteration 1024 reuses the first one.
constexpr std::size_t kPasswordCount = 1024;

// Distinct passwords, as a password list gives them.
std::vector<encdec::SecretBytes> Passwords() {
  std::vector<encdec::SecretBytes> passwords;
  for (std::size_t i = 0; i < kPasswordCount; ++i) {
    // Widening each ASCII char gives the UTF-16 form, for example "candidate 7".
    const std::string text = "candidate " + std::to_string(i);
    passwords.push_back(encdec::PasswordBytes(std::u16string(text.begin(), text.end())));
  }
  return passwords;
}

// Every iteration keys with the next password and decrypts a fresh copy of the head.
void BM_CryptoApiKeyAndDecryptHead(benchmark::State& state) {
  const encdec::Bytes head = RandomBytes(kHeadSize);
  const std::vector<encdec::SecretBytes> passwords = Passwords();
  encdec::CryptoApi cipher;
  encdec::Bytes buffer;
  std::size_t next = 0;
  for (auto _ : state) {
    // The copy is taken inside the timing on both sides, so it adds the same cost to each.
    buffer = head;
    // next++ % kPasswordCount cycles through 0 to 1023, so consecutive iterations never key with
    // the same password.
    cipher.DecryptByte(buffer, passwords[next++ % kPasswordCount]);
    benchmark::DoNotOptimize(buffer.data());
  }
  // There is one item per password tried, so items per second is the rate of passwords tried.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The same work with everything but the key made once: MD5, the session key,
// RC4 set up and run over the head.
void BM_OpenSslMd5Rc4KeyAndDecryptHead(benchmark::State& state) {
  const encdec::Bytes head = RandomBytes(kHeadSize);
  const std::vector<encdec::SecretBytes> passwords = Passwords();
  OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
  // MD5 comes from the default provider and RC4 from the legacy one, both in this context.
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(library, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(library, "legacy");
  EVP_MD* md5 = EVP_MD_fetch(library, "MD5", nullptr);
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(library, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Require(base && legacy && md5 && rc4 && ctx, "OpenSSL MD5 and RC4");
  encdec::Bytes buffer;
  std::size_t next = 0;
  for (auto _ : state) {
    buffer = head;
    const encdec::SecretBytes& password = passwords[next++ % kPasswordCount];
    std::array<std::uint8_t, encdec::kMd5DigestSize> digest{};
    std::array<std::uint8_t, encdec::kRc4SessionKeySize> key{};
    unsigned int size = 0;
    int written = 0;
    // MD5 runs over the password bytes as given, followed by the same derivation that SessionKey
    // uses.
    Require(EVP_Digest(password.data(), password.size(), digest.data(), &size, md5, nullptr) == 1,
            "MD5");
    encdec::DeriveRc4SessionKey(digest, key);
    // RC4 decryption is the same keystream XOR as encryption. Re-initialising for each password
    // resets the cipher state.
    Require(EVP_DecryptInit_ex2(ctx, rc4, key.data(), nullptr, nullptr) == 1 &&
                EVP_DecryptUpdate(ctx, buffer.data(), &written, buffer.data(),
                                  static_cast<int>(buffer.size())) == 1,
            "RC4");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  EVP_MD_free(md5);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(base);
  OSSL_LIB_CTX_free(library);
}

// The bulk pair runs over 64 MiB, measured by wall clock in milliseconds.
BENCHMARK(BM_CryptoApiEncryptByte)->Arg(kSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslRc4)->Arg(kSize)->Unit(benchmark::kMillisecond)->UseRealTime();
// A short text shows the cost of a provider session per call.
BENCHMARK(BM_CryptoApiEncryptByte)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslRc4)->Arg(64)->Unit(benchmark::kMicrosecond);
// These measure the cost per password tried, in microseconds.
BENCHMARK(BM_CryptoApiKeyAndDecryptHead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslMd5Rc4KeyAndDecryptHead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
