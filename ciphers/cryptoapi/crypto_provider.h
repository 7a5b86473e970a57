#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace encdec {

// How a context is asked for: first as a new key container, then as the
// existing one.
enum class ContainerMode { kCreateNew, kOpenExisting };

// One call's session with a cryptographic provider that encrypts with RC4
// under a session key derived from an MD5 hash. Each step reports whether it
// could be done and never throws. A release step frees what its acquiring step
// obtained; the caller calls it only after that step succeeded.
class CryptoProvider {
 public:
  virtual ~CryptoProvider() = default;

  virtual bool AcquireContext(ContainerMode mode) = 0;
  // An empty MD5 hash object.
  virtual bool CreateHash() = 0;
  virtual bool HashData(std::span<const std::uint8_t> data) = 0;
  // The RC4 session key from the hash value.
  virtual bool DeriveKey() = 0;
  // Transform the data in place; the result is the length of the output. The
  // key stream goes on from one call to the next until a call marked final,
  // after which the next call starts it afresh.
  virtual std::optional<std::size_t> Encrypt(std::span<std::uint8_t> data, bool final) = 0;
  virtual std::optional<std::size_t> Decrypt(std::span<std::uint8_t> data, bool final) = 0;

  virtual void DestroyKey() noexcept = 0;
  virtual void DestroyHash() noexcept = 0;
  virtual void ReleaseContext() noexcept = 0;
};

// Opens a fresh session for every call, so nothing outlives it.
class CryptoProviderFactory {
 public:
  virtual ~CryptoProviderFactory() = default;
  virtual std::unique_ptr<CryptoProvider> Open() = 0;
};

}  // namespace encdec
