#pragma once

// The SSH wire encoding (RFC 4251, section 5): big-endian 32-bit words and
// strings prefixed by their 32-bit length.

#include <cstdint>
#include <span>
#include <string_view>

#include "contract/bytes.h"

namespace encdec::age {

// Reads values in turn; every read past the end throws Error ("it is
// truncated"), so a malformed key cannot be read beyond its bytes.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t Byte();
  std::uint32_t Word();
  std::span<const std::uint8_t> String();
  std::string_view Text();
  // Consumes prefix when the data starts with it.
  bool Starts(std::span<const std::uint8_t> prefix);
  bool AtEnd() const { return data_.empty(); }
  // Throws Error when anything is left.
  void ExpectEnd() const;

 private:
  std::span<const std::uint8_t> Take(std::size_t size);
  std::span<const std::uint8_t> data_;
};

class WireWriter {
 public:
  void Word(std::uint32_t word);
  void String(std::span<const std::uint8_t> bytes);
  Bytes Take() { return std::move(data_); }

 private:
  Bytes data_;
};

}  // namespace encdec::age
