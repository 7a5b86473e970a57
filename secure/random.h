#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace encdec {

// Thrown when the operating system's random source cannot deliver.
class RandomSourceFailure : public std::runtime_error {
 public:
  RandomSourceFailure() : std::runtime_error("The system's random source failed") {}
};

// Fills out with bytes from the operating system's cryptographic random
// source (through OpenSSL).
void FillRandom(std::span<std::uint8_t> out);

}  // namespace encdec
