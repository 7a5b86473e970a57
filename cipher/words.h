#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace encdec {

// Big-endian word load and store with the buffer's bounds checked byte by byte:
// an index outside the buffer raises the subscript-out-of-range error, an index
// whose last byte would pass the signed 32-bit range the overflow error.
// StoreWordBE has written the bytes before a failing index.
std::uint32_t LoadWordBE(std::span<const std::uint8_t> buffer, std::int64_t index);
void StoreWordBE(std::uint32_t word, std::span<std::uint8_t> buffer, std::int64_t index);

// Arithmetic modulo 2^32.
constexpr std::uint32_t AddWrapped(std::uint32_t a, std::uint32_t b) noexcept {
  return a + b;
}
constexpr std::uint32_t SubWrapped(std::uint32_t a, std::uint32_t b) noexcept {
  return a - b;
}

// Unchecked forms for loops whose bounds are already proven. One load or
// store and a byte swap, rather than four byte operations.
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
