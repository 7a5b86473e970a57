// The age format's encryptor and decryptor, in memory, beside OpenSSL's raw
// ChaCha20-Poly1305 over the same 64 KiB chunks with one reused context: the
// ceiling, so the difference is what the format itself costs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <vector>

#include "formats/age/age.h"

namespace {

using encdec::Bytes;
namespace age = encdec::age;

constexpr std::size_t kPiece = encdec::kStreamChunk;  // what file reads hand over

Bytes Plain(std::size_t size) {
  Bytes plain(size);
  // Fills the buffer with a byte pattern that follows from its index, so every run over the same
  // size sees the same input.
  for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return plain;
}

// Feeds input in file-sized pieces; counts the output without keeping it.
std::size_t Run(encdec::StreamTransform& stream, const Bytes& input) {
  std::size_t out = 0;
  const encdec::ByteSink sink = [&out](std::span<const std::uint8_t> bytes) {
    benchmark::DoNotOptimize(bytes.data());
    out += bytes.size();
  };
  // The input goes in as pieces of kPiece bytes, the size file reads hand over. std::min makes the
  // last piece whatever remains, so the subspan never runs past the end.
  for (std::size_t at = 0; at < input.size(); at += kPiece) {
    stream.Update(std::span(input).subspan(at, std::min(kPiece, input.size() - at)), sink);
  }
  // Finish is called once, after the last Update, so that the stream can emit whatever it still
  // holds.
  stream.Finish(sink);
  return out;
}

Bytes Collect(encdec::StreamTransform& stream, const Bytes& input) {
  Bytes out;
  // The whole input goes in as a single Update. This builds the encrypted file once, outside any
  // timed loop.
  stream.Update(input, [&out](std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
  });
  stream.Finish(
      [&out](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
  return out;
}

// A function-local static, so one key is generated on first use and then shared. The decrypt
// benchmark needs the identity that matches the recipient used to encrypt.
const age::X25519Identity& Identity() {
  static const age::X25519Identity identity = age::X25519Identity::Generate();
  return identity;
}

void BM_AgeEncrypt(benchmark::State& state, age::Armor armor) {
  const Bytes plain = Plain(static_cast<std::size_t>(state.range(0)));
  const std::vector<age::X25519Recipient> to = {Identity().ToRecipient()};
  for (auto _ : state) {
    // A new encryptor is made on each iteration, so each timed run also pays for setting up the
    // stream, not only for the chunks.
    benchmark::DoNotOptimize(Run(*age::EncryptTo(to, armor), plain));
  }
  // Bytes processed counts the plaintext size, so the figures compare directly with the other
  // benchmarks.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AgeDecrypt(benchmark::State& state, age::Armor armor) {
  const Bytes plain = Plain(static_cast<std::size_t>(state.range(0)));
  const std::vector<age::X25519Recipient> to = {Identity().ToRecipient()};
  // The file is encrypted once, before the loop, so only decryption is timed.
  const Bytes file = Collect(*age::EncryptTo(to, armor), plain);
  const std::vector<age::X25519Identity> with = {Identity()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Run(*age::DecryptWith(with), file));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The ceiling: one context, a new nonce per 64 KiB chunk, nothing else.
void BM_OpenSslChaChaPolyChunks(benchmark::State& state, bool encrypt) {
  const Bytes plain = Plain(static_cast<std::size_t>(state.range(0)));
  std::array<std::uint8_t, 32> key{};
  key.fill(0x11);
  Bytes out(age::kSealedChunkSize);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The key and cipher are set once. Each chunk below changes only the nonce, passing -1 to keep
  // the direction chosen here.
  EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
  std::array<std::uint8_t, 12> nonce{};
  std::array<std::uint8_t, 16> tag{};
  for (auto _ : state) {
    // The counter restarts on each pass. For example, the second chunk gets counter 1, which puts
    // 1 in nonce[10], while bytes 0 to 2 and byte 11 stay zero.
    std::uint64_t counter = 0;
    for (std::size_t at = 0; at < plain.size(); at += age::kChunkSize) {
      const std::size_t size = std::min(age::kChunkSize, plain.size() - at);
      for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
      ++counter;
      int len = 0;
      EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), -1);
      if (!encrypt) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag.data());
      EVP_CipherUpdate(ctx, out.data(), &len, plain.data() + at, static_cast<int>(size));
      EVP_CipherFinal_ex(ctx, out.data() + len, &len);  // decryption fails the tag: same work
      if (encrypt) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// 64 << 20 is 64 MiB. Each ceiling is registered just before the age runs it bounds, so the
// results read side by side.
BENCHMARK_CAPTURE(BM_OpenSslChaChaPolyChunks, seal, true)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgeEncrypt, binary, age::Armor::kBinary)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgeEncrypt, armored, age::Armor::kArmored)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSslChaChaPolyChunks, open, false)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgeDecrypt, binary, age::Armor::kBinary)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgeDecrypt, armored, age::Armor::kArmored)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
