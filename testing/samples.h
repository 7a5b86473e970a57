#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "contract/bytes.h"
#include "contract/random_word.h"

namespace encdec::testing {

// n bytes that hold every byte value (0 .. 255 first) and then a repeatable
// pseudo-random sequence, so that every length shows different content.
Bytes SampleBytes(std::size_t n);
// The same bytes as a string, for files and pipes.
std::string SampleText(std::size_t n);

// n bytes from a generator the test seeds.
Bytes RandomBytes(std::mt19937& rng, std::size_t n);
Bytes RandomBytes(std::size_t n, unsigned seed);

// The 256 byte values in order, as bytes and as the text the code page makes of them.
Bytes EveryByte();
std::u16string EveryByteValue();

// The password whose code-page bytes are exactly these.
std::u16string PasswordOf(const Bytes& bytes);

// Container random words for repeatable runs: 0x01020304 × 1, × 2, … (top bit clear).
RandomWordSource CountingRandom();
// Exactly these two random words, again and again.
RandomWordSource FixedRandom(std::uint32_t random1, std::uint32_t random2);

// The bytes of a hexadecimal text (spaces allowed between pairs); throws on
// anything else, so that a mistyped vector fails loudly.
Bytes Hex(std::string_view hex);

}  // namespace encdec::testing
