#pragma once

// Helpers for code that must run in time independent of secret data.

#include <cstddef>
#include <cstdint>
#include <span>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ENCDEC_DECLASSIFY(data, size) VALGRIND_MAKE_MEM_DEFINED(data, size)
#else
#define ENCDEC_DECLASSIFY(data, size) ((void)(data), (void)(size))
#endif

namespace encdec::crypto {

// Hides a value from the optimiser, so that masks computed from secret data
// are not turned back into branches.
template <class T>
inline T ValueBarrier(T value) {
  asm("" : "+r"(value));
  return value;
}

// All ones when a and b hold the same bytes, else zero; reads every byte.
inline std::uint8_t EqualMask(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  const std::uint32_t wide = ValueBarrier<std::uint32_t>(difference);
  return static_cast<std::uint8_t>((wide - 1) >> 8);
}

// Marks bytes derived from a secret as public (a matrix seed, a public key,
// whether an authenticated decryption succeeded) for the constant-time check
// under valgrind, where secrets are marked undefined; nothing otherwise.
inline void Declassify(const void* data, std::size_t size) {
  ENCDEC_DECLASSIFY(data, size);
}

}  // namespace encdec::crypto
