#pragma once

#include <memory>
#include <string>

#include "ciphers/cryptoapi/crypto_provider.h"
#include "contract/cipher.h"
#include "secure/secret.h"

namespace encdec {

// RC4 through a cryptographic provider: the provider hashes the password with
// MD5, derives an RC4 session key from the hash and transforms the data; this
// class computes nothing cryptographic itself. Output is as long as the input,
// with no header. It reports no progress.
class CryptoApi final : public Cipher {
 public:
  // Works through OpenSSL.
  CryptoApi();
  // Works through the given provider (tests use a double).
  explicit CryptoApi(std::unique_ptr<CryptoProviderFactory> provider);

  // Every byte counts: the provider hashes the whole password.
  static constexpr std::size_t kPasswordLimit = 0;

  std::string_view CipherWord() const override { return "CryptoApi"; }

 protected:
  // Stores the password; the provider sees it at the next operation.
  void MakeKey(PasswordView password) override;
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;
  std::unique_ptr<StreamTransform> MakeStream(Direction dir, std::uint64_t input_size) override;

 private:
  // One provider session over the stored password's bytes, transforming the
  // data in place; everything acquired is released on every way out. Bytes
  // and characters map one to one through the code page, so the byte path
  // hands the buffer over as it is and the text path is the common wrapper.
  void CryptWithProvider(std::span<std::uint8_t> data, Direction dir);

  std::unique_ptr<CryptoProviderFactory> provider_;
  SecretBytes password_bytes_;
};

}  // namespace encdec
