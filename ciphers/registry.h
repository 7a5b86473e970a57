#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "cipher/cipher.h"

namespace encdec {

// One algorithm of the list: the item text the window shows (also part of
// every encrypted file's name), the word its messages use, and a factory for
// a new cipher object (null while the class is not built).
struct Algorithm {
  std::string_view item;
  std::string_view word;
  std::unique_ptr<Cipher> (*create)();
};

// The algorithms in the window's order.
std::span<const Algorithm> Algorithms();

// The algorithm with exactly this item text, or null.
const Algorithm* FindAlgorithm(std::string_view item);

}  // namespace encdec
