/*
 * Produces the container's random words from the system random source, rejecting one value so
 * results stay uniform.
 */
#include "contract/random_word.h"

#include <array>

#include "error/error.h"
#include "secure/random.h"

namespace encdec {

std::uint32_t SystemRandomWord() {
  for (;;) {
    std::array<std::uint8_t, 4> raw;
    try {
      FillRandom(raw);
    } catch (const RandomSourceFailure& failure) {
      // The source's failure becomes OwnError with the same message.
      throw OwnError(failure.what());
    }
    // Four bytes are read big-endian and the top bit is masked off; 0x7FFFFFFF loops for another
    // draw.
    std::uint32_t word = (std::uint32_t{raw[0]} << 24 | std::uint32_t{raw[1]} << 16 |
                          std::uint32_t{raw[2]} << 8 | raw[3]) &
                         0x7FFFFFFFu;
    if (word != 0x7FFFFFFFu) return word;  // rejecting the one extra value keeps it uniform
  }
}

}  // namespace encdec
