#include "ciphers/cryptoapi/cryptoapi.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "ciphers/cryptoapi/openssl_provider.h"
#include "error/error.h"

namespace encdec {
namespace {

constexpr const char* kAcquireFailed =
    "Error during CryptAcquireContext for a new key container.\r\n"
    "A container with this name probably already exists.";
constexpr const char* kCreateHashFailed = "Could not create a Hash Object (CryptCreateHash API)";
constexpr const char* kHashDataFailed = "Could not calculate a Hash Value (CryptHashData API)";
constexpr const char* kDeriveKeyFailed = "Could not create a session key (CryptDeriveKey API)";
constexpr const char* kEncryptFailed = "Error during CryptEncrypt.";
constexpr const char* kDecryptFailed = "Error during CryptDecrypt.";

// A provider session: acquires the context, the MD5 hash of the password and
// the RC4 session key on creation, raising the message of the step that
// fails, and releases what it holds, key before hash before context.
class ProviderSession {
 public:
  ProviderSession(CryptoProviderFactory* factory, std::span<const std::uint8_t> password,
                  Direction dir)
      : provider_(factory ? factory->Open() : nullptr), encrypt_(dir == Direction::kEncrypt) {
    if (!provider_ || (!provider_->AcquireContext(ContainerMode::kCreateNew) &&
                       !provider_->AcquireContext(ContainerMode::kOpenExisting))) {
      throw OwnError(kAcquireFailed);
    }
    context_ = true;
    if (!provider_->CreateHash()) Fail(kCreateHashFailed);
    hash_ = true;
    if (!provider_->HashData(password)) Fail(kHashDataFailed);
    if (!provider_->DeriveKey()) Fail(kDeriveKeyFailed);
    key_ = true;
  }
  ~ProviderSession() { Release(); }
  ProviderSession(const ProviderSession&) = delete;
  ProviderSession& operator=(const ProviderSession&) = delete;

  // Transforms data in place; the key stream goes on until a final call.
  void Transform(std::span<std::uint8_t> data, bool final) {
    const std::optional<std::size_t> length =
        encrypt_ ? provider_->Encrypt(data, final) : provider_->Decrypt(data, final);
    // RC4 gives as many bytes as it takes: any other length is a failure.
    if (length != data.size()) Fail(encrypt_ ? kEncryptFailed : kDecryptFailed);
  }

 private:
  [[noreturn]] void Fail(const char* message) {
    Release();
    throw OwnError(message);
  }
  void Release() noexcept {
    if (key_) provider_->DestroyKey();
    if (hash_) provider_->DestroyHash();
    if (context_) provider_->ReleaseContext();
    key_ = hash_ = context_ = false;
  }

  std::unique_ptr<CryptoProvider> provider_;
  bool encrypt_;
  bool context_ = false;
  bool hash_ = false;
  bool key_ = false;
};

// The file and pipe path: one session for the whole input, each piece
// transformed in place. The session has hashed the password when the stream
// is made, so the stream needs nothing more of the object.
class ProviderStream final : public StreamTransform {
 public:
  ProviderStream(CryptoProviderFactory* factory, std::span<const std::uint8_t> password,
                 Direction dir, std::uint64_t input_size)
      : StreamTransform(input_size), session_(factory, password, dir) {}

 private:
  void TransformPiece(StreamBuffer& piece) override { session_.Transform(piece.Data(), false); }
  void FinishInto(StreamBuffer&) override { session_.Transform({}, true); }

  ProviderSession session_;
};

}  // namespace

CryptoApi::CryptoApi() : CryptoApi(std::make_unique<OpenSslProviderFactory>()) {}

CryptoApi::CryptoApi(std::unique_ptr<CryptoProviderFactory> provider)
    : provider_(std::move(provider)) {}

void CryptoApi::MakeKey(PasswordView password) {
  password_bytes_ = SecretBytes(password.begin(), password.end());
}

void CryptoApi::TransformBytes(Bytes& buffer, PasswordView password, Direction dir) {
  ApplyPassword(password);
  CryptWithProvider(buffer, dir);
}

std::unique_ptr<StreamTransform> CryptoApi::MakeStream(Direction dir, std::uint64_t input_size) {
  return std::make_unique<ProviderStream>(provider_.get(), password_bytes_, dir, input_size);
}

void CryptoApi::CryptWithProvider(std::span<std::uint8_t> data, Direction dir) {
  ProviderSession session(provider_.get(), password_bytes_, dir);
  session.Transform(data, true);
}

}  // namespace encdec
