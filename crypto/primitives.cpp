/*
 * Wraps the OpenSSL calls the formats need: random bytes, HKDF and HMAC over SHA-256,
 * constant-time comparison, scrypt, X25519 and ChaCha20-Poly1305, with most OpenSSL failures
 * thrown as the library's error through Check. Scrypt alone touches shared state: each call holds
 * a ScryptMemoryGate while it derives, so calls on different threads queue on one process-wide
 * memory count. ChaChaPoly keeps two cipher contexts between messages. SetKey must run before Seal
 * or Open, which reset only the nonce.
 */
#include "crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "error/error.h"
#include "secure/random.h"

namespace encdec::crypto {
namespace {

Error OpenSslError(const std::string& what) {
  return OwnError("OpenSSL failed to " + what);
}

void Check(bool ok, const char* what) {
  if (!ok) throw OpenSslError(what);
}

// Bounds the memory that scrypt derivations running at once may take, so that
// many files with passphrases worked on together do not each hold hundreds of
// MiB: a derivation waits while others hold the budget; one larger than the
// whole budget runs alone.
class ScryptMemoryGate {
 public:
  static constexpr std::uint64_t kBudget = kScryptMemoryBudget;

  explicit ScryptMemoryGate(std::uint64_t bytes) : bytes_(bytes) {
    Lock lock(mutex_);
    // A derivation enters when none runs or when it fits in what is left. With the 1 GiB budget,
    // four 256 MiB derivations run together (the <= admits exactly 1 GiB) and a fifth waits. A 2
    // GiB one waits for in_use_ to reach 0, and while it runs every other one waits.
    freed_.wait(lock, [this] { return in_use_ == 0 || in_use_ + bytes_ <= kBudget; });
    in_use_ += bytes_;
  }
  ~ScryptMemoryGate() {
    {
      const Lock lock(mutex_);
      in_use_ -= bytes_;
    }
    // Waiters are woken after the lock is released, and all of them are woken since freed memory
    // may admit several.
    freed_.notify_all();
  }
  ScryptMemoryGate(const ScryptMemoryGate&) = delete;
  ScryptMemoryGate& operator=(const ScryptMemoryGate&) = delete;

 private:
  using Lock = std::unique_lock<std::mutex>;
  // Static, so one count spans every gate in the process; bytes_ lets the destructor return
  // exactly what the constructor took.
  static inline std::mutex mutex_;
  static inline std::condition_variable freed_;
  static inline std::uint64_t in_use_ = 0;
  std::uint64_t bytes_;
};

struct KdfDeleter {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

KdfCtx FetchKdf(const char* name) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
  Check(kdf != nullptr, "load its key derivation function");
  KdfCtx ctx(EVP_KDF_CTX_new(kdf));
  // The fetched handle is freed before the context is checked, so it is released on both paths.
  EVP_KDF_free(kdf);
  Check(ctx != nullptr, "create a key derivation context");
  return ctx;
}

void* Mutable(std::span<const std::uint8_t> bytes) {
  // OSSL_PARAM takes non-const pointers even for inputs it only reads.
  return const_cast<std::uint8_t*>(bytes.data());
}

// Throws rather than returning null, so both X25519 functions work on a loaded key.
Pkey X25519Private(std::span<const std::uint8_t, kKeySize> secret) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  Check(key != nullptr, "load an X25519 key");
  return key;
}

}  // namespace

void RandomBytes(std::span<std::uint8_t> out) {
  try {
    FillRandom(out);
  } catch (const RandomSourceFailure& failure) {
    // Callers see the random source's failure as the library's own error, with its message kept.
    throw OwnError(failure.what());
  }
}

Key HkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
               std::string_view info) {
  KdfCtx ctx = FetchKdf("HKDF");
  char digest[] = "SHA256";
  // An empty salt is left out: HKDF then uses its default, a block of zeros,
  // which is what an empty salt means (RFC 5869, section 2.2).
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, Mutable(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                        info.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Mutable(salt), salt.size()),
      OSSL_PARAM_construct_end()};
  // Overwriting the salt entry with the end marker drops it from the list.
  if (salt.empty()) params[3] = OSSL_PARAM_construct_end();
  Key key;
  Check(EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) == 1, "derive an HKDF key");
  return key;
}

Mac HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Mac mac;
  std::size_t size = 0;
  // size must come back as 32 or the call counts as failed.
  Check(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(),
                  data.size(), mac.data(), mac.size(), &size) != nullptr &&
            size == mac.size(),
        "compute an HMAC");
  return mac;
}

bool EqualInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Different lengths compare unequal at once; only the contents are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint64_t ScryptMemory(int work_factor) {
  // 128 × r with r = 8 is 1024, shifted by the work factor, so 18 gives 1024 << 18 = 256 MiB.
  return std::uint64_t{128} * 8 << work_factor;
}

Key Scrypt(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
           int log_n) {
  KdfCtx ctx = FetchKdf("SCRYPT");
  std::uint64_t n = std::uint64_t{1} << log_n;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
  // scrypt needs 128 * r * N bytes; OpenSSL refuses more than 1 GiB unless told.
  std::uint64_t max_memory = 128 * r * n + (std::uint64_t{1} << 20);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, Mutable(passphrase),
                                        passphrase.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Mutable(salt), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_memory),
      OSSL_PARAM_construct_end()};
  Key key;
  // The gate is taken just before deriving and held until return or throw, so the budget counts
  // only running derivations.
  const ScryptMemoryGate gate(128 * r * n);
  if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1) {
    // The need is reported in MiB: 256 at log_n = 18.
    throw OwnError("scrypt failed with work factor " + std::to_string(log_n) + " (it needs " +
                   std::to_string(128 * r * n >> 20) +
                   " MiB of memory): free some memory and try again");
  }
  return key;
}

PublicKey X25519PublicKey(std::span<const std::uint8_t, kKeySize> secret) {
  const Pkey key = X25519Private(secret);
  PublicKey public_key;
  std::size_t size = public_key.size();
  Check(EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size) == 1 &&
            size == public_key.size(),
        "compute an X25519 public key");
  return public_key;
}

std::optional<Key> X25519SharedSecret(std::span<const std::uint8_t, kKeySize> secret,
                                      std::span<const std::uint8_t, kKeySize> peer) {
  const Pkey own = X25519Private(secret);
  const Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  Check(other != nullptr, "load an X25519 public key");
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  Check(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1 &&
            EVP_PKEY_derive_set_peer(ctx.get(), other.get()) == 1,
        "start an X25519 exchange");
  Key shared;
  std::size_t size = shared.size();
  // OpenSSL refuses to derive the all-zero secret of a low-order point.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1 || size != shared.size()) {
    return std::nullopt;
  }
  // The explicit check refuses an all-zero secret even if the derive step returned it.
  const Key zero{};
  if (EqualInConstantTime(shared, zero)) return std::nullopt;
  return shared;
}

ChaChaPoly::ChaChaPoly() : encrypt_(EVP_CIPHER_CTX_new()), decrypt_(EVP_CIPHER_CTX_new()) {
  // A throwing constructor gets no destructor call, so both contexts are freed here first.
  if (encrypt_ == nullptr || decrypt_ == nullptr) {
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
    throw OpenSslError("create a ChaCha20-Poly1305 context");
  }
}

ChaChaPoly::~ChaChaPoly() {
  EVP_CIPHER_CTX_free(encrypt_);  // frees cleanse the key schedule
  EVP_CIPHER_CTX_free(decrypt_);
}

// Seal and Open later pass only a nonce, keeping this cipher and key, so SetKey must run first.
void ChaChaPoly::SetKey(std::span<const std::uint8_t, kKeySize> key) {
  Check(
      EVP_EncryptInit_ex(encrypt_, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) == 1 &&
          EVP_DecryptInit_ex(decrypt_, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) == 1,
      "set a ChaCha20-Poly1305 key");
}

void ChaChaPoly::Seal(std::span<const std::uint8_t, kAeadNonceSize> nonce,
                      std::span<const std::uint8_t> in, std::uint8_t* out) {
  int size = 0;
  int final_size = 0;
  // The int limit keeps the casts from wrapping; out needs in.size() + 16 bytes, with the tag
  // landing at out + in.size().
  Check(in.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
            EVP_EncryptInit_ex(encrypt_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_EncryptUpdate(encrypt_, out, &size, in.data(), static_cast<int>(in.size())) == 1 &&
            EVP_EncryptFinal_ex(encrypt_, out + size, &final_size) == 1 &&
            EVP_CIPHER_CTX_ctrl(encrypt_, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + in.size()) == 1,
        "encrypt with ChaCha20-Poly1305");
}

bool ChaChaPoly::Open(std::span<const std::uint8_t, kAeadNonceSize> nonce,
                      std::span<const std::uint8_t> in, std::uint8_t* out) {
  // Fewer than 16 bytes cannot hold a tag.
  if (in.size() < kTagSize) return false;
  const std::size_t text_size = in.size() - kTagSize;
  int size = 0;
  int final_size = 0;
  Check(text_size <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
            EVP_DecryptInit_ex(decrypt_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_CIPHER_CTX_ctrl(decrypt_, EVP_CTRL_AEAD_SET_TAG, kTagSize,
                                const_cast<std::uint8_t*>(in.data() + text_size)) == 1 &&
            EVP_DecryptUpdate(decrypt_, out, &size, in.data(), static_cast<int>(text_size)) == 1,
        "decrypt with ChaCha20-Poly1305");
  // A tag mismatch returns false, not an error, and the plain text is already in out by then.
  return EVP_DecryptFinal_ex(decrypt_, out + size, &final_size) == 1;
}

}  // namespace encdec::crypto
