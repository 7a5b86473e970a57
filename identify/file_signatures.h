#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "identify/file_structure.h"

namespace encdec {

// One byte a signature tests: at its offset, the byte masked with mask must lie
// in low .. high.
struct SignatureByte {
  std::size_t offset;
  std::uint8_t mask, low, high;

  bool Accepts(std::uint8_t b) const { return (b & mask) >= low && (b & mask) <= high; }
  // How many of the 256 byte values it accepts.
  int AcceptedValues() const;
};

// The leading bytes a file format's definition fixes, as byte tests.
class Signature {
 public:
  Signature(std::initializer_list<std::vector<SignatureByte>> parts);

  bool Matches(std::span<const std::uint8_t> bytes) const;
  // The chance that uniformly random bytes match.
  double RandomChance() const;
  const std::vector<SignatureByte>& Bytes() const { return bytes_; }

 private:
  std::vector<SignatureByte> bytes_;
};

// Signature parts: bytes equal to text at offset; one byte in low .. high; one
// byte whose mask bits are clear.
std::vector<SignatureByte> Exactly(std::size_t offset, std::string_view text);
std::vector<SignatureByte> InRange(std::size_t offset, std::uint8_t low, std::uint8_t high,
                                   std::size_t count = 1);
std::vector<SignatureByte> BitsClear(std::size_t offset, std::uint8_t mask, std::size_t count = 1);

// A check of a format's own structure beyond its leading bytes (a header
// checksum, a compressed stream that decodes), for formats whose signature
// is short; with an upper bound on the chance that random bytes pass it.
struct StructureCheck {
  Soundness (*sound)(std::span<const std::uint8_t> bytes, bool truncated) = nullptr;
  double random_chance = 1;
};

// A file type trusted when libmagic names it: the MIME types libmagic gives it
// ("prefix*" for a family) and its signatures, one of which must match too,
// and its structure check when it has one.
struct FileType {
  std::string_view name;
  std::vector<std::string_view> mime_types;
  std::vector<Signature> signatures;
  StructureCheck structure = {};

  bool HasMimeType(std::string_view mime) const;
  // Whether the bytes match one of its signatures.
  bool Signed(std::span<const std::uint8_t> bytes) const;
  // What its structure check makes of signed bytes (sound without one).
  Soundness Structure(std::span<const std::uint8_t> bytes, bool truncated) const;
  double RandomChance() const;  // of random bytes matching
};

// The trusted types. Each signature is long enough that random bytes match it
// with chance below 2^-44, and all of them together below 2^-44.
const std::vector<FileType>& TrustedFileTypes();

// The trusted type one of whose signatures the bytes match and whose
// structure check finds them sound, or null.
const FileType* MatchTrustedSignature(std::span<const std::uint8_t> bytes, bool truncated = true);

}  // namespace encdec
