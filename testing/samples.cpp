/*
 * Makes repeatable test data: byte samples from a fixed-seed congruential step, bytes from a
 * seeded Mersenne Twister, the 256 byte values and their code-page text, scripted random-word
 * sources for containers, and bytes parsed from spaced hexadecimal.
 */
#include "testing/samples.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "text/hex.h"

namespace encdec::testing {

Bytes SampleBytes(std::size_t n) {
  Bytes bytes(n);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32. The state advances for the first 256 bytes too, so
    // byte 256 takes the top byte of the 257th state.
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(i < 256 ? i : state >> 24);
  }
  return bytes;
}

std::string SampleText(std::size_t n) {
  const Bytes bytes = SampleBytes(n);
  return std::string(bytes.begin(), bytes.end());
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  return RandomBytes(rng, n);
}

Bytes EveryByte() {
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::u16string EveryByteValue() {
  return FromAnsi(EveryByte());
}

std::u16string PasswordOf(const Bytes& bytes) {
  return FromAnsi(bytes);
}

RandomWordSource CountingRandom() {
  // The product is masked after the multiplication. Call 128 gives 0x81018200, which the mask
  // turns into 0x01018200.
  return [n = std::uint32_t{0}]() mutable { return 0x01020304u * ++n & 0x7FFFFFFFu; };
}

RandomWordSource FixedRandom(std::uint32_t random1, std::uint32_t random2) {
  return [words = std::vector{random1, random2}, next = std::size_t{0}]() mutable {
    // next counts calls, so the words alternate as random1, random2, random1, and so on.
    return words[next++ % 2];
  };
}

Bytes Hex(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    // Only spaces are dropped; tabs, newlines and any other character go on to FromHex as they
    // are.
    if (c != ' ') digits += c;
  }
  std::optional<Bytes> bytes = FromHex(digits);
  if (!bytes) throw std::invalid_argument("not hexadecimal: " + std::string(hex));
  return *bytes;
}

}  // namespace encdec::testing
