/*
 * Wipes memory with OPENSSL_cleanse, first showing the bytes to an observer that tests may
 * install. The observer is one process-wide atomic pointer, set and read with relaxed ordering.
 */
#include "secure/secret.h"

#include <openssl/crypto.h>

#include <atomic>

namespace encdec {
namespace {

std::atomic<WipeObserver> wipe_observer{nullptr};

}  // namespace

void SecureWipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  if (const WipeObserver observer = wipe_observer.load(std::memory_order_relaxed)) {
    observer({static_cast<const std::uint8_t*>(data), size});
  }
  OPENSSL_cleanse(data, size);
}

void SetWipeObserver(WipeObserver observer) noexcept {
  wipe_observer.store(observer, std::memory_order_relaxed);
}

}  // namespace encdec
