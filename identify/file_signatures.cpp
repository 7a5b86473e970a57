#include "identify/file_signatures.h"

#include <algorithm>

namespace encdec {

int SignatureByte::AcceptedValues() const {
  int count = 0;
  for (int b = 0; b < 256; ++b) count += Accepts(static_cast<std::uint8_t>(b));
  return count;
}

Signature::Signature(std::initializer_list<std::vector<SignatureByte>> parts) {
  for (const auto& part : parts) bytes_.insert(bytes_.end(), part.begin(), part.end());
}

bool Signature::Matches(std::span<const std::uint8_t> bytes) const {
  return std::all_of(bytes_.begin(), bytes_.end(), [&](const SignatureByte& test) {
    return test.offset < bytes.size() && test.Accepts(bytes[test.offset]);
  });
}

double Signature::RandomChance() const {
  double chance = 1;
  for (const SignatureByte& test : bytes_) chance *= test.AcceptedValues() / 256.0;
  return chance;
}

std::vector<SignatureByte> Exactly(std::size_t offset, std::string_view text) {
  std::vector<SignatureByte> part;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    part.push_back({offset + i, 0xFF, b, b});
  }
  return part;
}

std::vector<SignatureByte> InRange(std::size_t offset, std::uint8_t low, std::uint8_t high,
                                   std::size_t count) {
  std::vector<SignatureByte> part;
  for (std::size_t i = 0; i < count; ++i) part.push_back({offset + i, 0xFF, low, high});
  return part;
}

std::vector<SignatureByte> BitsClear(std::size_t offset, std::uint8_t mask, std::size_t count) {
  std::vector<SignatureByte> part;
  for (std::size_t i = 0; i < count; ++i) part.push_back({offset + i, mask, 0, 0});
  return part;
}

bool FileType::HasMimeType(std::string_view mime) const {
  return std::any_of(mime_types.begin(), mime_types.end(), [&](std::string_view listed) {
    if (listed.ends_with('*')) return mime.starts_with(listed.substr(0, listed.size() - 1));
    return mime == listed;
  });
}

bool FileType::Signed(std::span<const std::uint8_t> bytes) const {
  return std::any_of(signatures.begin(), signatures.end(),
                     [&](const Signature& s) { return s.Matches(bytes); });
}

Soundness FileType::Structure(std::span<const std::uint8_t> bytes, bool truncated) const {
  return structure.sound == nullptr ? Soundness::kSound : structure.sound(bytes, truncated);
}

double FileType::RandomChance() const {
  double chance = 0;
  for (const Signature& signature : signatures) chance += signature.RandomChance();
  return chance * structure.random_chance;
}

namespace {

using namespace std::string_view_literals;

// The signatures are those of the formats' published definitions.
std::vector<FileType> MakeTrustedFileTypes() {
  return {
      // The image header chunk first, its CRC right.
      {"PNG image",
       {"image/png"},
       {{Exactly(0, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"sv)}},
       {&PngHeaderCrcSound, kCrcChance}},
      // Any marker first; then the segments, which may run past the head
      // (an Exif thumbnail), walked up to the scan.
      {"JPEG image",
       {"image/jpeg"},
       {{Exactly(0, "\xFF\xD8\xFF"sv), InRange(3, 0xC0, 0xFE)}},
       {&JpegSegmentsSound, kJpegSegmentsChance}},
      {"GIF image", {"image/gif"}, {{Exactly(0, "GIF87a")}, {Exactly(0, "GIF89a")}}},
      // Reserved words zero, then the size of a known info header (12 .. 124).
      {"BMP image",
       {"image/bmp", "image/x-ms-bmp"},
       {{Exactly(0, "BM"), Exactly(6, "\0\0\0\0"sv), InRange(14, 12, 124),
         Exactly(15, "\0\0\0"sv)}}},
      {"PDF document",
       {"application/pdf"},
       {{Exactly(0, "%PDF-"), InRange(5, '1', '2'), Exactly(6, "."), InRange(7, '0', '9')}}},
      // A local file header: version needed at most 6.3, no reserved flag set
      // (UTF-8 names and a masked directory allowed), stored or deflated.
      {"ZIP archive or Office document",
       {"application/zip", "application/java-archive", "application/epub+zip",
        "application/vnd.oasis.opendocument.*", "application/vnd.openxmlformats-officedocument.*",
        "application/vnd.ms-*", "application/vnd.android.package-archive"},
       {{Exactly(0, "PK\x03\x04"), BitsClear(4, 0xC0), Exactly(5, "\0"sv), BitsClear(6, 0x80),
         BitsClear(7, 0xD7), BitsClear(8, 0xF7), Exactly(9, "\0"sv)}}},
      // Compound document files: Word, Excel and PowerPoint before 2007, MSI.
      {"Office document",
       {"application/x-ole-storage", "application/CDFV2", "application/msword",
        "application/vnd.ms-*", "application/x-msi", "application/vnd.visio"},
       {{Exactly(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)}}},
      {"RAR archive",
       {"application/x-rar", "application/vnd.rar"},
       {{Exactly(0, "Rar!\x1A\x07\x00"sv)}, {Exactly(0, "Rar!\x1A\x07\x01\x00"sv)}}},
      {"7-Zip archive",
       {"application/x-7z-compressed"},
       {{Exactly(0, "7z\xBC\xAF\x27\x1C\x00"sv)}},
       {&SevenZipHeaderCrcSound, kCrcChance}},
      {"bzip2 data",
       {"application/x-bzip2"},
       {{Exactly(0, "BZh"), InRange(3, '1', '9'), Exactly(4, "\x31\x41\x59\x26\x53\x59")}}},
      {"xz data",
       {"application/x-xz"},
       {{Exactly(0,
                 "\xFD"
                 "7zXZ\0\0"sv)}},
       {&XzHeaderCrcSound, kCrcChance}},
      {"SQLite database",
       {"application/vnd.sqlite3", "application/x-sqlite3"},
       {{Exactly(0, "SQLite format 3\0"sv)}}},
      // Method deflate, no reserved flag, the extra flags deflate sets, a
      // known system (or 255, unknown); and the deflate stream decodes.
      {"gzip data",
       {"application/gzip", "application/x-gzip"},
       {{Exactly(0, "\x1F\x8B\x08"sv), BitsClear(3, 0xE0), InRange(8, 0, 0), InRange(9, 0, 13)},
        {Exactly(0, "\x1F\x8B\x08"sv), BitsClear(3, 0xE0), InRange(8, 2, 2), InRange(9, 0, 13)},
        {Exactly(0, "\x1F\x8B\x08"sv), BitsClear(3, 0xE0), InRange(8, 4, 4), InRange(9, 0, 13)},
        {Exactly(0, "\x1F\x8B\x08"sv), BitsClear(3, 0xE0), InRange(8, 0, 4), Exactly(9, "\xFF"sv)}},
       {&GzipStreamSound, kDecodedStreamChance}},
      // A frame header without its reserved bit; and its blocks up to the first
      // compressed one, which decodes, however far into the file it ends.
      {"Zstandard data",
       {"application/zstd", "application/x-zstd"},
       {{Exactly(0, "\x28\xB5\x2F\xFD"sv), BitsClear(4, 0x08)}},
       {&ZstdFrameSound, kZstdFrameChance}},
      // A POSIX or GNU tar header whose checksum is right.
      {"tar archive",
       {"application/x-tar", "application/x-gtar", "application/x-ustar"},
       {{Exactly(257, "ustar\0"sv)}, {Exactly(257, "ustar  \0"sv)}},
       {&TarHeaderSound, kTarChecksumChance}},
      // Unix archives, Debian packages among them.
      {"ar archive or Debian package",
       {"application/x-archive", "application/vnd.debian.binary-package",
        "application/x-debian-package"},
       {{Exactly(0, "!<arch>\n")}}},
      // 32- or 64-bit class, either byte order, version 1.
      {"ELF program",
       {"application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
        "application/x-object", "application/x-coredump"},
       {{Exactly(0,
                 "\x7F"
                 "ELF"),
         InRange(4, 1, 2), InRange(5, 1, 2), Exactly(6, "\x01")}}},
      {"RIFF audio, video or image",
       {"audio/x-wav", "audio/wav", "video/x-msvideo", "image/webp"},
       {{Exactly(0, "RIFF"), Exactly(8, "WAVE")},
        {Exactly(0, "RIFF"), Exactly(8, "AVI ")},
        {Exactly(0, "RIFF"), Exactly(8, "WEBP")}}},
      // A first box of at most 255 bytes, of type ftyp, with a printable brand.
      {"ISO media (video, audio or image)",
       {"video/*", "audio/mp4", "audio/x-m4a", "image/heic", "image/heif", "image/avif"},
       {{Exactly(0, "\0\0\0"sv), Exactly(4, "ftyp"), InRange(8, 0x20, 0x7E, 4)}}},
      // An ID3v2.2 to 2.4 tag: revision 0, no undefined flag, a syncsafe size.
      {"MP3 audio",
       {"audio/mpeg"},
       {{Exactly(0, "ID3"), InRange(3, 2, 4), Exactly(4, "\0"sv), BitsClear(5, 0x0F),
         BitsClear(6, 0x80, 4)}}},
      // The stream information block first, 34 bytes long.
      {"FLAC audio",
       {"audio/flac", "audio/x-flac"},
       {{Exactly(0, "fLaC"), BitsClear(4, 0x7F), Exactly(5, "\0\0\x22"sv)}}},
  };
}

}  // namespace

const std::vector<FileType>& TrustedFileTypes() {
  static const std::vector<FileType> types = MakeTrustedFileTypes();
  return types;
}

const FileType* MatchTrustedSignature(std::span<const std::uint8_t> bytes, bool truncated) {
  for (const FileType& type : TrustedFileTypes()) {
    if (type.Signed(bytes) && type.Structure(bytes, truncated) == Soundness::kSound) return &type;
  }
  return nullptr;
}

}  // namespace encdec
