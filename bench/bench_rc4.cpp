// RC4 EncryptByte beside OpenSSL's RC4 (legacy provider) over the same data.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "ciphers/rc4/rc4.h"
#include "text/codepage.h"
#include "text/password.h"

namespace {

// The key is ten bytes, so OpenSSL must be given a 10-byte key length below.
const encdec::Bytes kKey = {'b', 'e', 'n', 'c', 'h', '-', 'k', 'e', 'y', '!'};

void BM_Rc4EncryptByte(benchmark::State& state) {
  encdec::RC4 rc4;
  // FromAnsi turns the ten bytes into UTF-16 for PasswordBytes. The cipher is keyed once, outside
  // the timing.
  rc4.Key(encdec::PasswordBytes(encdec::FromAnsi(kKey)));
  // The data has a constant 0x5A fill and is encrypted in place, so each pass works on the
  // previous pass's output.
  encdec::Bytes data(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    rc4.EncryptByte(data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslRc4(benchmark::State& state) {
  OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(lib, "RC4", nullptr);
  // Without the legacy provider RC4 cannot be fetched, so the run is skipped.
  if (!legacy || !rc4) {
    state.SkipWithError("OpenSSL's legacy provider is not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  encdec::Bytes data(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    // A fresh key schedule per call, as ours does.
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    // OpenSSL's RC4 defaults to a 16-byte key. The length must be set after the cipher is chosen
    // and before the key is given, which is why there are two init calls.
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(kKey.size()));
    EVP_EncryptInit_ex2(ctx, nullptr, kKey.data(), nullptr, nullptr);
    int len = 0;
    // This is one pass in place over the whole buffer with a freshly scheduled keystream.
    EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  // For example, 20 iterations at 1 MiB report 20 MiB.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(lib);
}

}  // namespace

// Inputs of 64 MiB (67,108,864 bytes) and 1 MiB, reported in milliseconds of CPU time, the default
// without UseRealTime.
BENCHMARK(BM_Rc4EncryptByte)->Arg(64 << 20)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslRc4)->Arg(64 << 20)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
