#pragma once

// The OpenSSL primitives the formats are built on, in the shapes they use them.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "secure/secret.h"

namespace encdec::crypto {

inline constexpr std::size_t kSecret16Size = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kAeadNonceSize = 12;

// A 16-byte secret, such as a file key that a KEM's shared secret seals.
using Secret16 = SecretArray<std::uint8_t, kSecret16Size>;
using Key = SecretArray<std::uint8_t, kKeySize>;
using Mac = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;

// Bytes from the operating system's cryptographic random source.
void RandomBytes(std::span<std::uint8_t> out);

Key HkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
               std::string_view info);
Mac HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
bool EqualInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// scrypt with r = 8, p = 1 and N = 2^log_n.
// The memory a scrypt derivation of the work factor needs (r = 8): 1 KiB
// times 2^work_factor, 256 MiB at age's default.
std::uint64_t ScryptMemory(int work_factor);

// The memory that scrypt derivations running at the same time may take
// together; one that needs more than all of it runs alone, the others waiting.
inline constexpr std::uint64_t kScryptMemoryBudget = std::uint64_t{1} << 30;

Key Scrypt(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, int log_n);

PublicKey X25519PublicKey(std::span<const std::uint8_t, kKeySize> secret);
// The shared secret, or nullopt when it is all zeros (a low-order point).
std::optional<Key> X25519SharedSecret(std::span<const std::uint8_t, kKeySize> secret,
                                      std::span<const std::uint8_t, kKeySize> peer);

// ChaCha20-Poly1305 with one key and one OpenSSL context for many messages:
// per message only the nonce changes, and nothing is allocated.
class ChaChaPoly {
 public:
  ChaChaPoly();
  ~ChaChaPoly();
  ChaChaPoly(const ChaChaPoly&) = delete;
  ChaChaPoly& operator=(const ChaChaPoly&) = delete;

  void SetKey(std::span<const std::uint8_t, kKeySize> key);
  // out receives in.size() bytes of cipher text and then the tag.
  void Seal(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> in,
            std::uint8_t* out);
  // in is cipher text followed by its tag; out receives in.size() - kTagSize
  // bytes, which must not be used when this returns false.
  bool Open(std::span<const std::uint8_t, kAeadNonceSize> nonce, std::span<const std::uint8_t> in,
            std::uint8_t* out);

 private:
  EVP_CIPHER_CTX* encrypt_;
  EVP_CIPHER_CTX* decrypt_;
};

}  // namespace encdec::crypto
