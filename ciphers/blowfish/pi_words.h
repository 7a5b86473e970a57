#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace encdec {

// The first 1042 32-bit words of the fractional part of pi in hexadecimal
// (243F6A88, 85A308D3, ...): Blowfish's 18 P-array words followed by its 1024
// S-box words. The source is generated at build time by gen_pi_words.
inline constexpr std::size_t kPiWordCount = 1042;
extern const std::array<std::uint32_t, kPiWordCount> kPiFractionWords;

}  // namespace encdec
