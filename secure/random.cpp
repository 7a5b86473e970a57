#include "secure/random.h"

#include <openssl/rand.h>

#include <climits>
#include <cstddef>
#include <new>

namespace encdec {

void FillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t n = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      // OpenSSL sets its generator up on first use, which takes memory: where
      // not even a mebibyte can be had, the failure is a shortage of memory,
      // and is said as such.
      void* probe = ::operator new (std::size_t{1} << 20, std::nothrow);
      if (probe == nullptr) throw std::bad_alloc();
      ::operator delete(probe);
      throw RandomSourceFailure();
    }
    out = out.subspan(n);
  }
}

}  // namespace encdec
