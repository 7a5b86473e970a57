#pragma once

#include <cstdint>
#include <vector>

namespace encdec {

// The byte buffer every byte operation transforms in place.
using Bytes = std::vector<std::uint8_t>;

}  // namespace encdec
