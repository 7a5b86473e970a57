#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace encdec {

// What a check of a format's structure makes of a file's start.
enum class Soundness {
  kUnsound,    // not the format
  kSound,      // the format, as far as checked
  kNeedsMore,  // the bytes end before the check can tell: a longer head may
};

// Checks of a format's structure past its signature, for the file types
// whose signatures are short. Each takes a file's head (truncated: the file
// goes on) or all of it, and is given an upper bound on the chance that
// random bytes after a matching signature pass it; the content judge's tests
// measure that no random buffer passes where the bound says it should be rare.
// A check asks for more (kNeedsMore) only where the head is truncated.

// The compressed stream after a gzip header decodes without error, to its
// end (whose CRC zlib checks) or over at least 64 bytes of it: random
// deflate data fails within a few bytes.
Soundness GzipStreamSound(std::span<const std::uint8_t> bytes, bool truncated);
inline constexpr double kDecodedStreamChance = 0x1p-12;

// The blocks of a Zstandard frame are well formed up to its first compressed
// block, which decodes; or, for a frame of raw and repeated blocks only,
// the whole frame decodes and its checksum is right.
Soundness ZstdFrameSound(std::span<const std::uint8_t> bytes, bool truncated);
inline constexpr double kZstdFrameChance = 0x1p-12;

// The first tar header's checksum field (octal) equals the sum of its 512
// bytes with the field counted as spaces.
Soundness TarHeaderSound(std::span<const std::uint8_t> bytes, bool truncated);
inline constexpr double kTarChecksumChance = 0x1p-16;

// The JPEG marker segments from the start reach the start of the scan, with
// at least three markers after the first, each a known one (each random
// one passes with chance 35 / 2^16).
Soundness JpegSegmentsSound(std::span<const std::uint8_t> bytes, bool truncated);
inline constexpr double kJpegSegmentsChance = 0x1p-28;

// A header's CRC-32 is right: PNG's image header chunk, xz's stream flags,
// 7-Zip's start header.
Soundness PngHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated);
Soundness XzHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated);
Soundness SevenZipHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated);
inline constexpr double kCrcChance = 0x1p-32;

// The name of the first member of a ZIP archive (its local file header) or a
// tar archive (its first header), from the archive's head; empty for other
// bytes, or a name that does not lie within them.
std::string FirstArchiveMemberName(std::span<const std::uint8_t> head);

}  // namespace encdec
