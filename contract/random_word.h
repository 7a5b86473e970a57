#pragma once

#include <cstdint>
#include <functional>

namespace encdec {

// Draws one value in 0 .. 2147483646 for the container's random prefix.
using RandomWordSource = std::function<std::uint32_t()>;

// Values from the operating system's cryptographic random source, uniform over
// 0 .. 2147483646. Throws when the source fails.
std::uint32_t SystemRandomWord();

}  // namespace encdec
