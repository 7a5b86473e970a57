#include "ciphers/cryptoapi/openssl_provider.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

// The algorithms every session uses, fetched once from a library context with
// the "default" provider for MD5 and the "legacy" one for RC4. OpenSSL lets
// threads share a library context and fetched algorithms; only the hash and
// cipher contexts, which hold key material, belong to one session.
class SharedAlgorithms {
 public:
  // Null when a provider or an algorithm cannot be loaded.
  static std::shared_ptr<const SharedAlgorithms> Load() {
    auto shared = std::make_shared<SharedAlgorithms>();
    shared->library_.reset(OSSL_LIB_CTX_new());
    if (!shared->library_) return nullptr;
    shared->base_.reset(OSSL_PROVIDER_load(shared->library_.get(), "default"));
    shared->legacy_.reset(OSSL_PROVIDER_load(shared->library_.get(), "legacy"));
    if (!shared->base_ || !shared->legacy_) return nullptr;
    shared->md5_.reset(EVP_MD_fetch(shared->library_.get(), "MD5", nullptr));
    shared->rc4_.reset(EVP_CIPHER_fetch(shared->library_.get(), "RC4", nullptr));
    if (!shared->md5_ || !shared->rc4_) return nullptr;
    return shared;
  }

  const EVP_MD* Md5() const noexcept { return md5_.get(); }
  const EVP_CIPHER* Rc4() const noexcept { return rc4_.get(); }

 private:
  // Declared in the order of loading, so destruction frees in reverse.
  LibraryContext library_;
  LoadedProvider base_;
  LoadedProvider legacy_;
  Digest md5_;
  CipherAlgorithm rc4_;
};

// OpenSSL looks for the provider modules in the folder OPENSSL_MODULES names,
// else in its built-in one, when a provider is loaded.
std::optional<std::string> ModuleFolderSetting() {
  const char* folder = secure_getenv("OPENSSL_MODULES");
  return folder ? std::optional<std::string>(folder) : std::nullopt;
}

// One set of algorithms for the process, loaded on first use and again only
// when the module folder setting has changed since, so a session finds the
// providers exactly where a context of its own would. A failed load is not
// kept: the next session tries again.
std::shared_ptr<const SharedAlgorithms> AlgorithmsForModuleFolder() {
  struct Cache {
    std::mutex mutex;
    std::optional<std::string> folder;
    std::shared_ptr<const SharedAlgorithms> algorithms;
  };
  // Never destroyed: OpenSSL's own clean-up at exit may already have run.
  static Cache* const cache = new Cache;
  std::optional<std::string> folder = ModuleFolderSetting();
  const std::lock_guard lock(cache->mutex);
  if (!cache->algorithms || cache->folder != folder) {
    cache->algorithms = SharedAlgorithms::Load();
    cache->folder = std::move(folder);
  }
  return cache->algorithms;
}

class OpenSslProvider final : public CryptoProvider {
 public:
  ~OpenSslProvider() override {
    DestroyKey();
    DestroyHash();
    ReleaseContext();
  }

  // There is no persistent key container: both modes take the shared
  // algorithms, so the second try fails exactly when the first does.
  bool AcquireContext(ContainerMode) override {
    const ErrorQueueMark mark;
    if (algorithms_) return false;
    algorithms_ = AlgorithmsForModuleFolder();
    return algorithms_ != nullptr;
  }

  bool CreateHash() override {
    const ErrorQueueMark mark;
    if (!algorithms_ || hash_) return false;
    DigestContext hash(EVP_MD_CTX_new());
    if (!hash || EVP_DigestInit_ex2(hash.get(), algorithms_->Md5(), nullptr) != 1) return false;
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
    const EVP_CIPHER* rc4 = algorithms_->Rc4();
    CipherContext cipher(EVP_CIPHER_CTX_new());
    if (!cipher || EVP_CIPHER_get_key_length(rc4) != kRc4SessionKeySize ||
        EVP_CipherInit_ex2(cipher.get(), rc4, key_.data(), nullptr, 1, nullptr) != 1) {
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
  void ReleaseContext() noexcept override { algorithms_.reset(); }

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
  std::shared_ptr<const SharedAlgorithms> algorithms_;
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
