#pragma once

#include <array>
#include <cstdint>

namespace encdec::gost {

// The eight 4-bit substitution boxes, rows 0 to 7, each listing the outputs for
// the inputs 0 to 15. This set is part of the stored format.
inline constexpr std::array<std::array<std::uint8_t, 16>, 8> kSubstTable = {{
    {6, 5, 1, 7, 14, 0, 4, 10, 11, 9, 3, 13, 8, 12, 2, 15},
    {14, 13, 9, 0, 8, 10, 12, 4, 7, 15, 6, 11, 3, 1, 5, 2},
    {6, 5, 1, 7, 2, 4, 10, 0, 11, 13, 14, 3, 8, 12, 15, 9},
    {8, 7, 3, 9, 6, 4, 14, 5, 2, 13, 0, 12, 1, 11, 10, 15},
    {10, 9, 6, 11, 5, 1, 8, 4, 0, 13, 7, 2, 14, 3, 15, 12},
    {5, 3, 0, 6, 11, 13, 4, 14, 10, 7, 1, 12, 2, 8, 15, 9},
    {2, 1, 12, 3, 11, 13, 15, 7, 10, 6, 9, 14, 0, 8, 4, 5},
    {6, 5, 1, 7, 8, 9, 4, 2, 15, 3, 13, 12, 10, 14, 11, 0},
}};

// A whole byte through two boxes: the high nibble through row `high`, the low
// nibble through row `low`.
constexpr std::array<std::uint8_t, 256> ByteSubst(int high, int low) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    table[v] = static_cast<std::uint8_t>(16 * kSubstTable[high][v / 16] + kSubstTable[low][v % 16]);
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kByteSubst76 = ByteSubst(7, 6);
inline constexpr std::array<std::uint8_t, 256> kByteSubst54 = ByteSubst(5, 4);
inline constexpr std::array<std::uint8_t, 256> kByteSubst32 = ByteSubst(3, 2);
inline constexpr std::array<std::uint8_t, 256> kByteSubst10 = ByteSubst(1, 0);

}  // namespace encdec::gost
