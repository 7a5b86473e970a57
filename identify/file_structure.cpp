#include "identify/file_structure.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace encdec {
namespace {

// Less compressed data than this tells too little, unless the stream ends
// within it and its checksum is right.
constexpr std::size_t kLeastStreamBytes = 64;

Soundness Short(bool truncated) {
  return truncated ? Soundness::kNeedsMore : Soundness::kUnsound;
}

std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint32_t LoadBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
         (bytes[at + 2] << 8) | bytes[at + 3];
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

Soundness GzipStreamSound(std::span<const std::uint8_t> bytes, bool truncated) {
  if (bytes.size() < 18) return Short(truncated);
  z_stream stream{};
  // 16 + 15: a gzip wrapper, with its header fields parsed by zlib too.
  if (inflateInit2(&stream, 16 + 15) != Z_OK) return Soundness::kUnsound;
  std::array<std::uint8_t, 16384> out{};
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (status == Z_OK && stream.avail_in > 0) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
  }
  inflateEnd(&stream);
  // A member that ends has had its CRC and length checked.
  if (status == Z_STREAM_END) return Soundness::kSound;
  // Z_BUF_ERROR: the bytes ended inside a sound stream.
  if (status != Z_OK && status != Z_BUF_ERROR) return Soundness::kUnsound;
  if (!truncated) return Soundness::kUnsound;
  return bytes.size() >= 10 + kLeastStreamBytes ? Soundness::kSound : Soundness::kNeedsMore;
}

namespace {

constexpr std::size_t kZstdBlockMax = 128 * 1024;

// Decodes the frame over the bytes; whether no error came.
bool ZstdDecodes(std::span<const std::uint8_t> bytes) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  if (stream == nullptr) return false;
  std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  bool sound = true;
  while (in.pos < in.size) {
    ZSTD_outBuffer buffer{out.data(), out.size(), 0};
    const std::size_t result = ZSTD_decompressStream(stream, &buffer, &in);
    if (ZSTD_isError(result)) {
      sound = false;
      break;
    }
    if (result == 0 && buffer.pos < buffer.size) break;  // the frame ended, checksum right
  }
  ZSTD_freeDStream(stream);
  return sound;
}

}  // namespace

Soundness ZstdFrameSound(std::span<const std::uint8_t> bytes, bool truncated) {
  if (bytes.size() < 6) return Short(truncated);
  const std::uint8_t descriptor = bytes[4];
  const bool single_segment = (descriptor & 0x20) != 0;
  const bool checksum = (descriptor & 0x04) != 0;
  constexpr std::size_t kDictionaryIdSize[] = {0, 1, 2, 4};
  constexpr std::size_t kContentSizeSize[] = {0, 2, 4, 8};
  const unsigned content_size_flag = descriptor >> 6;
  std::size_t at =
      5 + (single_segment ? 0 : 1) + kDictionaryIdSize[descriptor & 3] +
      (content_size_flag == 0 && single_segment ? 1 : kContentSizeSize[content_size_flag]);
  // Raw (0) and repeated-byte (1) blocks are the data itself, which says
  // nothing; a compressed block (2) decodes only if it is one.
  constexpr unsigned kRaw = 0, kRepeated = 1, kCompressed = 2;
  for (;;) {
    if (at + 3 > bytes.size()) return Short(truncated);
    const std::uint32_t header =
        bytes[at] | (bytes[at + 1] << 8) | (static_cast<std::uint32_t>(bytes[at + 2]) << 16);
    const bool last = (header & 1) != 0;
    const unsigned type = (header >> 1) & 3;
    const std::size_t size = header >> 3;
    if (size > kZstdBlockMax || (type != kRaw && type != kRepeated && type != kCompressed)) {
      return Soundness::kUnsound;
    }
    const std::size_t end = at + 3 + (type == kRepeated ? 1 : size);
    if (end > bytes.size()) return Short(truncated);
    if (type == kCompressed) {
      return ZstdDecodes(bytes.first(end)) ? Soundness::kSound : Soundness::kUnsound;
    }
    at = end;
    if (last) {
      if (!checksum) return Soundness::kUnsound;
      if (at + 4 > bytes.size()) return Short(truncated);
      return ZstdDecodes(bytes.first(at + 4)) ? Soundness::kSound : Soundness::kUnsound;
    }
  }
}

Soundness TarHeaderSound(std::span<const std::uint8_t> bytes, bool truncated) {
  constexpr std::size_t kHeader = 512, kField = 148, kFieldSize = 8;
  if (bytes.size() < kHeader) return Short(truncated);
  unsigned long sum = 0;
  for (std::size_t i = 0; i < kHeader; ++i) {
    sum += (i >= kField && i < kField + kFieldSize) ? ' ' : bytes[i];
  }
  // Octal digits, possibly after spaces, ended by a NUL or a space.
  std::size_t i = kField;
  while (i < kField + kFieldSize && bytes[i] == ' ') ++i;
  unsigned long stored = 0;
  std::size_t digits = 0;
  for (; i < kField + kFieldSize && bytes[i] >= '0' && bytes[i] <= '7'; ++i, ++digits) {
    stored = stored * 8 + (bytes[i] - '0');
  }
  const bool ended = i < kField + kFieldSize && (bytes[i] == 0 || bytes[i] == ' ');
  return digits >= 1 && ended && stored == sum ? Soundness::kSound : Soundness::kUnsound;
}

namespace {

// Markers a JPEG file has before its scan: frames (C0..CF but the
// arithmetic-coding extension C8), quantisation and restart tables, the
// application segments, comments, and the start of the scan (DA) itself.
bool IsJpegMarker(std::uint8_t type) {
  return (type >= 0xC0 && type <= 0xCF && type != 0xC8) || type == 0xDA || type == 0xDB ||
         type == 0xDD || (type >= 0xE0 && type <= 0xEF) || type == 0xFE;
}

}  // namespace

Soundness JpegSegmentsSound(std::span<const std::uint8_t> bytes, bool truncated) {
  constexpr std::uint8_t kStartOfScan = 0xDA;
  std::size_t at = 2;  // after the start-of-image marker
  for (int markers = 0;; ++markers) {
    if (at + 4 > bytes.size()) return Short(truncated);
    if (bytes[at] != 0xFF || !IsJpegMarker(bytes[at + 1])) return Soundness::kUnsound;
    const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2) return Soundness::kUnsound;
    if (bytes[at + 1] == kStartOfScan) {
      return markers >= 3 ? Soundness::kSound : Soundness::kUnsound;
    }
    at += 2 + length;
  }
}

Soundness PngHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated) {
  // The IHDR chunk: length 13 at 8, type at 12, data at 16, CRC at 29.
  if (bytes.size() < 33) return Short(truncated);
  return Crc32(bytes.subspan(12, 17)) == LoadBe32(bytes, 29) ? Soundness::kSound
                                                             : Soundness::kUnsound;
}

Soundness XzHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated) {
  // Stream flags at 6 and 7, their CRC-32 at 8.
  if (bytes.size() < 12) return Short(truncated);
  return Crc32(bytes.subspan(6, 2)) == LoadLe32(bytes, 8) ? Soundness::kSound : Soundness::kUnsound;
}

Soundness SevenZipHeaderCrcSound(std::span<const std::uint8_t> bytes, bool truncated) {
  // The start header's CRC-32 at 8 covers the 20 bytes after it.
  if (bytes.size() < 32) return Short(truncated);
  return Crc32(bytes.subspan(12, 20)) == LoadLe32(bytes, 8) ? Soundness::kSound
                                                            : Soundness::kUnsound;
}

std::string FirstArchiveMemberName(std::span<const std::uint8_t> head) {
  const auto text = [&](std::size_t at, std::size_t length) {
    return std::string(head.begin() + static_cast<std::ptrdiff_t>(at),
                       head.begin() + static_cast<std::ptrdiff_t>(at + length));
  };
  // A local file header: the name's length at 26, the name at 30.
  constexpr std::uint8_t kZipLocal[] = {'P', 'K', 3, 4};
  if (head.size() >= 30 && std::equal(std::begin(kZipLocal), std::end(kZipLocal), head.begin())) {
    const std::size_t length = head[26] | (head[27] << 8);
    return 30 + length <= head.size() ? text(30, length) : std::string();
  }
  // A tar header (POSIX or GNU): the name in its first 100 bytes, ended by NUL.
  if (head.size() >= 512 && TarHeaderSound(head, false) == Soundness::kSound) {
    std::size_t length = 0;
    while (length < 100 && head[length] != 0) ++length;
    return text(0, length);
  }
  return {};
}

}  // namespace encdec
