#include "identify/file_structure.h"

#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstddef>
#include <vector>

namespace encdec {
namespace {

// Less compressed data than this tells too little either way.
constexpr std::size_t kLeastStreamBytes = 64;

}  // namespace

bool GzipStreamDecodes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 10 + kLeastStreamBytes) return false;
  z_stream stream{};
  // 16 + 15: a gzip wrapper, with its header fields parsed by zlib too.
  if (inflateInit2(&stream, 16 + 15) != Z_OK) return false;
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
  // Z_BUF_ERROR: the head ended inside a sound stream.
  return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
}

namespace {

// Whether the first block of the frame is a compressed one that lies within
// the bytes: a raw block is the data itself, which a decoder accepts whatever
// it holds, and a block is decoded only once it is whole. (A large frame's
// first block may not fit in a head: such a file is not recognised.)
bool FirstBlockCompressedWithin(std::span<const std::uint8_t> bytes) {
  const std::uint8_t descriptor = bytes[4];
  const bool single_segment = (descriptor & 0x20) != 0;
  constexpr std::size_t kDictionaryIdSize[] = {0, 1, 2, 4};
  constexpr std::size_t kContentSizeSize[] = {0, 2, 4, 8};
  const unsigned content_size_flag = descriptor >> 6;
  std::size_t header =
      5 + (single_segment ? 0 : 1) + kDictionaryIdSize[descriptor & 3] +
      (content_size_flag == 0 && single_segment ? 1 : kContentSizeSize[content_size_flag]);
  if (header + 3 > bytes.size()) return false;
  constexpr unsigned kCompressedBlock = 2;
  const std::uint32_t block_header = bytes[header] | (bytes[header + 1] << 8) |
                                     (static_cast<std::uint32_t>(bytes[header + 2]) << 16);
  const std::size_t block_size = block_header >> 3;
  return ((block_header >> 1) & 3) == kCompressedBlock && header + 3 + block_size <= bytes.size();
}

}  // namespace

bool ZstdFrameDecodes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 + kLeastStreamBytes / 4 || !FirstBlockCompressedWithin(bytes)) return false;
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
    // A frame that ends inside the head is followed by another frame or
    // by nothing: the loop goes on, and random bytes there fail.
    (void)result;
  }
  ZSTD_freeDStream(stream);
  return sound;
}

bool TarHeaderChecksumRight(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeader = 512, kField = 148, kFieldSize = 8;
  if (bytes.size() < kHeader) return false;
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
  return digits >= 1 && ended && stored == sum;
}

}  // namespace encdec
