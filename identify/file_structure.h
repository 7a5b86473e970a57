#pragma once

#include <cstdint>
#include <span>

namespace encdec {

// Checks of a format's structure past its signature, for the file types
// whose signatures are short. Each takes a file's head (or all of it) and is
// given an upper bound on the chance that random bytes after a matching
// signature pass it; the content judge's tests measure that no random buffer
// passes where the bound says it should be rare.

// The compressed stream after a gzip header decodes without error, for the
// whole head (or to its end): random deflate data fails within a few bytes.
bool GzipStreamDecodes(std::span<const std::uint8_t> bytes);
inline constexpr double kDecodedStreamChance = 0x1p-12;

// A Zstandard frame decodes without error over the head.
bool ZstdFrameDecodes(std::span<const std::uint8_t> bytes);
inline constexpr double kZstdFrameChance = 0x1p-12;

// The first tar header's checksum field (octal) equals the sum of its 512
// bytes with the field counted as spaces.
bool TarHeaderChecksumRight(std::span<const std::uint8_t> bytes);
inline constexpr double kTarChecksumChance = 0x1p-16;

}  // namespace encdec
