#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "ciphers/cryptoapi/crypto_provider.h"

namespace encdec {

inline constexpr std::size_t kMd5DigestSize = 16;
inline constexpr std::size_t kRc4SessionKeySize = 16;

// The RC4 session key the base provider derives from an MD5 digest under its
// defaults: a 40-bit key, the digest's first five bytes, followed by its salt of
// eleven zero bytes.
void DeriveRc4SessionKey(std::span<const std::uint8_t, kMd5DigestSize> digest,
                         std::span<std::uint8_t, kRc4SessionKeySize> key) noexcept;

// The provider on OpenSSL 3, with the "default" provider for MD5 and the
// "legacy" one for RC4. Sessions, on any thread, share one library context and
// its fetched algorithms; each has its own hash, key and cipher state.
class OpenSslProviderFactory final : public CryptoProviderFactory {
 public:
  std::unique_ptr<CryptoProvider> Open() override;
};

}  // namespace encdec
