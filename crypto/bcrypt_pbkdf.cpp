#include "crypto/bcrypt_pbkdf.h"

// The low-level Blowfish block function is deprecated in OpenSSL 3.0 but is
// the only way to drive it with a key schedule of our own.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "error/error.h"
#include "secure/secret.h"

namespace encdec::crypto {
namespace {

constexpr std::uint32_t kPi[18 + 4 * 256] = {
#include "crypto/blowfish_pi.inc"
};

constexpr std::size_t kHashSize = 32;  // one bcrypt_hash output
constexpr std::size_t kMaxOutput = 1024;

using Digest = SecretArray<std::uint8_t, SHA512_DIGEST_LENGTH>;

// Blowfish state that wipes itself; BF_KEY is the P-array then the S-boxes.
struct State {
  BF_KEY key;
  State() { std::memcpy(&key, kPi, sizeof key); }
  ~State() { SecureWipe(&key, sizeof key); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};
static_assert(sizeof(BF_KEY) == sizeof kPi, "BF_KEY is the P-array followed by the S-boxes");

// The next big-endian word of data, taken cyclically from position j.
std::uint32_t StreamToWord(std::span<const std::uint8_t> data, std::size_t& j) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    if (j >= data.size()) j = 0;
    word = (word << 8) | data[j++];
  }
  return word;
}

void Encipher(const BF_KEY& key, BF_LONG& left, BF_LONG& right) {
  BF_LONG block[2] = {left, right};
  BF_encrypt(block, &key);
  left = block[0];
  right = block[1];
}

// Mixes key into the P-array, then re-encrypts every P and S word, each
// block first xored with the next words of data (none when data is empty).
void Expand(State& state, std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
  std::size_t j = 0;
  for (BF_LONG& p : state.key.P) p ^= StreamToWord(key, j);
  j = 0;
  BF_LONG left = 0;
  BF_LONG right = 0;
  BF_LONG* words = state.key.P;  // P and S are contiguous
  for (std::size_t i = 0; i < std::size(kPi); i += 2) {
    if (!data.empty()) {
      left ^= StreamToWord(data, j);
      right ^= StreamToWord(data, j);
    }
    Encipher(state.key, left, right);
    words[i] = left;
    words[i + 1] = right;
  }
}

// OpenSSH's bcrypt_hash: eksblowfish keyed by the hashed passphrase and salt,
// encrypting a fixed text 64 times; the words come out little-endian.
void BcryptHash(const Digest& passphrase, const Digest& salt,
                std::span<std::uint8_t, kHashSize> out) {
  static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
  State state;
  Expand(state, salt, passphrase);
  for (int i = 0; i < 64; ++i) {
    Expand(state, {}, salt);
    Expand(state, {}, passphrase);
  }
  std::array<BF_LONG, kHashSize / 4> words;
  std::size_t j = 0;
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(kText), kHashSize);
  for (BF_LONG& word : words) word = StreamToWord(text, j);
  for (int i = 0; i < 64; ++i) {
    for (std::size_t b = 0; b < words.size(); b += 2) Encipher(state.key, words[b], words[b + 1]);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  }
  SecureWipe(words.data(), sizeof words);
}

void Sha512(std::span<const std::uint8_t> data, Digest& out) {
  SHA512(data.data(), data.size(), out.data());
}

}  // namespace

void BcryptPbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                 unsigned rounds, std::span<std::uint8_t> out) {
  if (rounds == 0 || out.empty() || out.size() > kMaxOutput) {
    throw OwnError("bcrypt_pbkdf needs at least one round and 1 to 1024 bytes of output.");
  }
  // The output is spread over the blocks so that every block is needed for
  // any part of the key.
  const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
  std::size_t amount = (out.size() + stride - 1) / stride;
  std::size_t remaining = out.size();
  Digest hashed_passphrase;
  Sha512(passphrase, hashed_passphrase);
  SecretBytes counted_salt(salt.begin(), salt.end());
  counted_salt.resize(salt.size() + 4);
  Digest hashed_salt;
  SecretArray<std::uint8_t, kHashSize> block;
  SecretArray<std::uint8_t, kHashSize> mixed;
  for (std::uint32_t count = 1; remaining > 0; ++count) {
    for (int k = 0; k < 4; ++k) {
      counted_salt[salt.size() + k] = static_cast<std::uint8_t>(count >> (24 - 8 * k));
    }
    Sha512(counted_salt, hashed_salt);
    BcryptHash(hashed_passphrase, hashed_salt, block);
    mixed = block;
    for (unsigned round = 1; round < rounds; ++round) {
      Sha512(block, hashed_salt);
      BcryptHash(hashed_passphrase, hashed_salt, block);
      for (std::size_t i = 0; i < kHashSize; ++i) mixed[i] ^= block[i];
    }
    amount = std::min(amount, remaining);
    std::size_t i = 0;
    for (; i < amount; ++i) {
      const std::size_t dest = i * stride + (count - 1);
      if (dest >= out.size()) break;
      out[dest] = mixed[i];
    }
    remaining -= i;
  }
}

void BlowfishStandardSchedule(std::span<const std::uint8_t> key,
                              std::span<std::uint32_t, 18 + 4 * 256> state) {
  State schedule;
  Expand(schedule, {}, key);
  std::memcpy(state.data(), &schedule.key, sizeof schedule.key);
}

}  // namespace encdec::crypto
