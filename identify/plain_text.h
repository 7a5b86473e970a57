#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace encdec {

// Whether bytes read as text: at most one control byte in 128 (a byte below
// 0x20 other than tab, line feed, form feed and carriage return, or DEL), and
// either valid UTF-8 or Windows-1252 without its unassigned bytes (81, 8D, 8F,
// 90, 9D) and with at most a quarter of its bytes above 7F. A head cut from a
// longer file (truncated) may end inside a UTF-8 sequence.
bool LooksLikeText(std::span<const std::uint8_t> bytes, bool truncated);

// An upper bound on the chance that n uniformly random bytes pass
// LooksLikeText, truncated or not: the Windows-1252 rule's exact chance plus
// the chance of a relaxed UTF-8 rule that accepts every valid sequence.
double RandomTextChance(std::size_t n);

}  // namespace encdec
