#include "ciphers/cryptoapi/openssl_provider.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>

#include "secure/secret.h"

namespace encdec {
namespace {

constexpr std::size_t kDefaultKeyBytes = 5;  // the provider's default RC4 key: 40 bits

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
using LibraryContext = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX_free>>;
using LoadedProvider = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>>;
using Digest = std::unique_ptr<EVP_MD, Deleter<EVP_MD_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherAlgorithm = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;

// Drops the errors OpenSSL queues during one step: a failure is reported by the
// step's result, and the caller's own queued errors stay as they were.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

class OpenSslProvider final : public CryptoProvider {
 public:
  ~OpenSslProvider() override {
    DestroyKey();
    DestroyHash();
    ReleaseContext();
  }

  // There is no persistent key container: both modes make a fresh library
  // context, so the second try fails exactly when the first does.
  bool AcquireContext(ContainerMode) override {
    const ErrorQueueMark mark;
    if (library_) return false;
    LibraryContext library(OSSL_LIB_CTX_new());
    if (!library) return false;
    LoadedProvider base(OSSL_PROVIDER_load(library.get(), "default"));
    LoadedProvider legacy(OSSL_PROVIDER_load(library.get(), "legacy"));
    if (!base || !legacy) return false;
    library_ = std::move(library);
    base_ = std::move(base);
    legacy_ = std::move(legacy);
    return true;
  }

  bool CreateHash() override {
    const ErrorQueueMark mark;
    if (!library_ || hash_) return false;
    const Digest md5(EVP_MD_fetch(library_.get(), "MD5", nullptr));
    DigestContext hash(EVP_MD_CTX_new());
    if (!md5 || !hash || EVP_DigestInit_ex2(hash.get(), md5.get(), nullptr) != 1) return false;
    hash_ = std::move(hash);
    return true;
  }

  bool HashData(std::span<const std::uint8_t> data) override {
    const ErrorQueueMark mark;
    return hash_ && !hash_finished_ && EVP_DigestUpdate(hash_.get(), data.data(), data.size()) == 1;
  }

  bool DeriveKey() override {
    const ErrorQueueMark mark;
    if (!hash_ || hash_finished_ || cipher_) return false;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    hash_finished_ = true;  // a finished hash takes no more data
    const bool hashed = EVP_DigestFinal_ex(hash_.get(), digest.data(), &digest_size) == 1 &&
                        digest_size == kMd5DigestSize;
    if (hashed) {
      DeriveRc4SessionKey(std::span(digest).first<kMd5DigestSize>(), key_);
    }
    OPENSSL_cleanse(digest.data(), digest.size());
    if (!hashed) return false;
    const CipherAlgorithm rc4(EVP_CIPHER_fetch(library_.get(), "RC4", nullptr));
    CipherContext cipher(EVP_CIPHER_CTX_new());
    if (!rc4 || !cipher || EVP_CIPHER_get_key_length(rc4.get()) != kRc4SessionKeySize ||
        EVP_CipherInit_ex2(cipher.get(), rc4.get(), key_.data(), nullptr, 1, nullptr) != 1) {
      OPENSSL_cleanse(key_.data(), key_.size());
      return false;
    }
    cipher_ = std::move(cipher);
    return true;
  }

  std::optional<std::size_t> Encrypt(std::span<std::uint8_t> data, bool final) override {
    return Transform(data, 1, final);
  }
  std::optional<std::size_t> Decrypt(std::span<std::uint8_t> data, bool final) override {
    return Transform(data, 0, final);
  }

  void DestroyKey() noexcept override {
    cipher_.reset();
    streaming_ = false;
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  void DestroyHash() noexcept override {
    hash_.reset();
    hash_finished_ = false;
  }
  void ReleaseContext() noexcept override {
    legacy_.reset();
    base_.reset();
    library_.reset();
  }

 private:
  std::optional<std::size_t> Transform(std::span<std::uint8_t> data, int encrypt, bool final) {
    const ErrorQueueMark mark;
    if (!cipher_) return std::nullopt;
    // The first call after a final one starts the key stream in its direction.
    if (!streaming_) {
      if (EVP_CipherInit_ex2(cipher_.get(), nullptr, key_.data(), nullptr, encrypt, nullptr) != 1) {
        return std::nullopt;
      }
      streaming_ = true;
    }
    std::size_t done = 0;
    while (done < data.size()) {
      const int piece = static_cast<int>(std::min<std::size_t>(data.size() - done, INT_MAX / 2));
      int written = 0;
      std::uint8_t* at = data.data() + done;
      if (EVP_CipherUpdate(cipher_.get(), at, &written, at, piece) != 1 || written != piece) {
        return std::nullopt;
      }
      done += static_cast<std::size_t>(written);
    }
    if (final) {
      streaming_ = false;
      std::array<std::uint8_t, EVP_MAX_BLOCK_LENGTH> tail{};
      int tail_size = 0;
      if (EVP_CipherFinal_ex(cipher_.get(), tail.data(), &tail_size) != 1 || tail_size != 0) {
        return std::nullopt;
      }
    }
    return done;
  }

  // Declared in the order of acquiring, so destruction frees in reverse.
  LibraryContext library_;
  LoadedProvider base_;
  LoadedProvider legacy_;
  DigestContext hash_;
  bool hash_finished_ = false;
  CipherContext cipher_;
  bool streaming_ = false;
  SecretArray<std::uint8_t, kRc4SessionKeySize> key_{};
};

}  // namespace

void DeriveRc4SessionKey(std::span<const std::uint8_t, kMd5DigestSize> digest,
                         std::span<std::uint8_t, kRc4SessionKeySize> key) noexcept {
  // Written where it is used, so that no copy of the key is left anywhere.
  std::fill(key.begin(), key.end(), std::uint8_t{0});  // the salt: zero bytes
  std::copy_n(digest.begin(), kDefaultKeyBytes, key.begin());
}

std::unique_ptr<CryptoProvider> OpenSslProviderFactory::Open() {
  return std::make_unique<OpenSslProvider>();
}

}  // namespace encdec
