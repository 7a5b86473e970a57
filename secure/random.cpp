#include "secure/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <new>

namespace encdec {

void FillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t n = out.size() < INT_MAX ? out.size() : INT_MAX;
    errno = 0;
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      // Setting up the generator maps memory (its first use loads it): a
      // lack of memory is said as such, with what to do. Where OpenSSL does
      // not say so itself, a mebibyte that cannot be had tells it.
      if (errno == ENOMEM || ERR_GET_REASON(ERR_peek_last_error()) == ERR_R_MALLOC_FAILURE) {
        throw std::bad_alloc();
      }
      void* probe = ::operator new (std::size_t{1} << 20, std::nothrow);
      if (probe == nullptr) throw std::bad_alloc();
      ::operator delete(probe);
      throw RandomSourceFailure();
    }
    out = out.subspan(n);
  }
}

}  // namespace encdec
