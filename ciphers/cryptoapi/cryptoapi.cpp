#include "ciphers/cryptoapi/cryptoapi.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "ciphers/cryptoapi/codepage_tables.h"
#include "ciphers/cryptoapi/openssl_provider.h"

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

// Calls a provider's release step when the scope ends.
class ReleaseOnExit {
 public:
  using Step = void (CryptoProvider::*)() noexcept;
  ReleaseOnExit(CryptoProvider& provider, Step release) : provider_(provider), release_(release) {}
  ~ReleaseOnExit() { (provider_.*release_)(); }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  CryptoProvider& provider_;
  Step release_;
};

}  // namespace

CryptoApi::CryptoApi() : CryptoApi(std::make_unique<OpenSslProviderFactory>()) {}

CryptoApi::CryptoApi(std::unique_ptr<CryptoProviderFactory> provider)
    : provider_(std::move(provider)) {}

void CryptoApi::Key(const std::u16string& New_Value) {
  if (New_Value == password_) return;
  Bytes bytes = ToAnsi(New_Value, "password");
  password_ = New_Value;
  password_bytes_ = std::move(bytes);
}

std::u16string CryptoApi::TransformText(const std::u16string& text, const std::u16string& password,
                                        Direction dir) {
  ApplyPassword(password);
  return CryptWithProvider(text, dir);
}

void CryptoApi::TransformBytes(Bytes& buffer, const std::u16string& password, Direction dir) {
  const CodePageTables& code_page = CodePageTables::Instance();
  const std::u16string result = TransformText(code_page.ToText(buffer), password, dir);
  buffer.resize(result.size());
  code_page.ToBytes(result, buffer);
}

std::u16string CryptoApi::CryptWithProvider(const std::u16string& text, Direction dir) {
  const std::unique_ptr<CryptoProvider> provider = provider_ ? provider_->Open() : nullptr;
  if (!provider || (!provider->AcquireContext(ContainerMode::kCreateNew) &&
                    !provider->AcquireContext(ContainerMode::kOpenExisting))) {
    throw OwnError(kAcquireFailed);
  }
  const ReleaseOnExit context(*provider, &CryptoProvider::ReleaseContext);
  if (!provider->CreateHash()) throw OwnError(kCreateHashFailed);
  const ReleaseOnExit hash(*provider, &CryptoProvider::DestroyHash);
  if (!provider->HashData(password_bytes_)) throw OwnError(kHashDataFailed);
  if (!provider->DeriveKey()) throw OwnError(kDeriveKeyFailed);
  const ReleaseOnExit key(*provider, &CryptoProvider::DestroyKey);

  const CodePageTables& code_page = CodePageTables::Instance();
  // Left unfilled: the conversion writes every byte.
  const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(text.size());
  const std::span<std::uint8_t> buffer(storage.get(), text.size());
  code_page.ToBytes(text, buffer);
  const bool encrypt = dir == Direction::kEncrypt;
  const std::optional<std::size_t> length =
      encrypt ? provider->Encrypt(buffer) : provider->Decrypt(buffer);
  if (!length) throw OwnError(encrypt ? kEncryptFailed : kDecryptFailed);
  // The output is as long as the provider reports, within the buffer.
  return code_page.ToText(buffer.first(std::min(*length, buffer.size())));
}

}  // namespace encdec
