#include "secure/random.h"

#include <openssl/rand.h>

#include <climits>

namespace encdec {

void FillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t n = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw RandomSourceFailure();
    out = out.subspan(n);
  }
}

}  // namespace encdec
