#include "cipher/secure_wipe.h"

#include <openssl/crypto.h>

#include <atomic>

#include "cipher/codepage.h"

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

SecretBytes PasswordBytes(std::u16string_view password) {
  SecretBytes bytes(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) {
    const int byte = CharToAnsi(password[i]);
    // The code page's own error names the character; only that one character
    // goes through its unwiped buffer.
    if (byte < 0) ToAnsi(password.substr(i, 1), "password");
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return bytes;
}

}  // namespace encdec
