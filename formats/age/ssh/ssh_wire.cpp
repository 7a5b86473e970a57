/*
 * Reads and writes SSH wire values: WireReader narrows its span from the front through Take, so
 * String reads a 32-bit length with Word and then takes that many bytes, while WireWriter appends
 * big-endian words and length-prefixed strings to a growing buffer.
 */
#include "formats/age/ssh/ssh_wire.h"

#include <algorithm>

#include "error/error.h"

namespace encdec::age {

// The returned span views the reader's input, so it stays valid only as long as that input does.
std::span<const std::uint8_t> WireReader::Take(std::size_t size) {
  if (size > data_.size()) throw OwnError("it is truncated");
  const std::span<const std::uint8_t> taken = data_.first(size);
  data_ = data_.subspan(size);
  return taken;
}

std::uint8_t WireReader::Byte() {
  return Take(1)[0];
}

// Big-endian: the bytes 00 00 01 00 give 256.
std::uint32_t WireReader::Word() {
  const std::span<const std::uint8_t> bytes = Take(4);
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::span<const std::uint8_t> WireReader::String() {
  return Take(Word());
}

std::string_view WireReader::Text() {
  const std::span<const std::uint8_t> bytes = String();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// On a mismatch nothing is consumed, so a caller can try another prefix.
bool WireReader::Starts(std::span<const std::uint8_t> prefix) {
  if (data_.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), data_.begin())) {
    return false;
  }
  data_ = data_.subspan(prefix.size());
  return true;
}

void WireReader::ExpectEnd() const {
  if (!data_.empty()) throw OwnError("it has trailing bytes");
}

void WireWriter::Word(std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    data_.push_back(static_cast<std::uint8_t>(word >> shift));
}

void WireWriter::String(std::span<const std::uint8_t> bytes) {
  Word(static_cast<std::uint32_t>(bytes.size()));
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

}  // namespace encdec::age
