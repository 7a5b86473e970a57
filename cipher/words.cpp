/*
 * Checked big-endian word access: each call first rejects with the overflow error an index whose
 * fourth byte would pass the signed 32-bit maximum, then checks each byte against the buffer,
 * raising subscript-out-of-range at the first byte outside it.
 */
#include "cipher/words.h"

#include <limits>

#include "cipher/error.h"

namespace encdec {
namespace {

void CheckWordIndex(std::int64_t index) {
  // For example, index 2147483645 puts its last byte at 2147483648, past the signed range, so it
  // overflows whatever the buffer's size.
  if (index > std::numeric_limits<std::int32_t>::max() - 3) throw OverflowError();
}

void CheckByteIndex(std::size_t size, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= size) throw SubscriptOutOfRangeError();
}

}  // namespace

std::uint32_t LoadWordBE(std::span<const std::uint8_t> buffer, std::int64_t index) {
  CheckWordIndex(index);
  std::uint32_t word = 0;
  for (std::int64_t i = index; i < index + 4; ++i) {
    CheckByteIndex(buffer.size(), i);
    word = word << 8 | buffer[static_cast<std::size_t>(i)];
  }
  return word;
}

void StoreWordBE(std::uint32_t word, std::span<std::uint8_t> buffer, std::int64_t index) {
  CheckWordIndex(index);
  for (int k = 0; k < 4; ++k) {
    CheckByteIndex(buffer.size(), index + k);
    buffer[static_cast<std::size_t>(index + k)] = static_cast<std::uint8_t>(word >> (24 - 8 * k));
  }
}

}  // namespace encdec
