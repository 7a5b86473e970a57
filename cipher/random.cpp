/*
 * Draws random words from RAND_bytes masked to 31 bits, retrying on 0x7FFFFFFF, so each value from
 * 0 to 0x7FFFFFFE is equally likely.
 */
#include "cipher/random.h"

#include <openssl/rand.h>

#include "cipher/error.h"

namespace encdec {

std::uint32_t SystemRandomWord() {
  for (;;) {
    unsigned char raw[4];
    // A failing draw raises the own-number error instead of returning a word.
    if (RAND_bytes(raw, sizeof raw) != 1) {
      throw OwnError("The system's random source failed");
    }
    std::uint32_t word = (std::uint32_t{raw[0]} << 24 | std::uint32_t{raw[1]} << 16 |
                          std::uint32_t{raw[2]} << 8 | raw[3]) &
                         0x7FFFFFFFu;
    if (word != 0x7FFFFFFFu) return word;  // rejecting the one extra value keeps it uniform
  }
}

}  // namespace encdec
