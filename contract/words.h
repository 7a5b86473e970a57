#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace encdec {

// Word loads and stores for loops whose bounds are already proven. One load
// or store and a byte swap, rather than four byte operations.
inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(w) : w;
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return std::endian::native == std::endian::little ? w : __builtin_bswap32(w);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t w) noexcept {
  if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

}  // namespace encdec
