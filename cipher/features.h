#pragma once

#include <cstdint>
#include <filesystem>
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

// Unchecked forms for loops whose bounds are already proven.
inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t w) noexcept {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t w) noexcept {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

// True when the file's length can be queried (an empty file included); never throws.
bool SourceExists(const std::filesystem::path& path) noexcept;

}  // namespace encdec
