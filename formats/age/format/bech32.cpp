/*
 * Encodes bytes as Bech32 text and decodes it back, regrouping between 8-bit bytes and 5-bit
 * characters and computing the checksum one 5-bit value at a time. Polymod advances the checksum
 * state and HrpPolymod feeds it the human-readable part. The encoder and decoder then feed it the
 * data groups. The encoder appends six zero values and XORs 1 to get the checksum, so the
 * decoder's state over the whole text ends at 1 exactly when the checksum matches.
 */
#include "formats/age/format/bech32.h"

#include <array>

#include "error/error.h"

namespace encdec::age {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumSize = 6;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Shifts the 5-bit value into the 30-bit state and XORs in one generator constant for each set bit
// among the five shifted out of the top.
std::uint32_t Polymod(std::uint32_t chk, std::uint8_t value) {
  constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                       0x3d4233dd, 0x2a1462b3};
  const std::uint32_t top = chk >> 25;
  chk = (chk & 0x1ffffff) << 5 ^ value;
  for (std::size_t i = 0; i < kGenerator.size(); ++i) {
    if ((top >> i) & 1) chk ^= kGenerator[i];
  }
  return chk;
}

// The checksum state after the (lower-case) human-readable part.
std::uint32_t HrpPolymod(std::string_view hrp) {
  std::uint32_t chk = 1;
  // Both passes use the lower-case character, so the checksum is the same whatever case the text
  // is written in.
  for (char c : hrp) chk = Polymod(chk, static_cast<std::uint8_t>(Lower(c) >> 5));
  chk = Polymod(chk, 0);
  for (char c : hrp) chk = Polymod(chk, static_cast<std::uint8_t>(Lower(c) & 31));
  return chk;
}

Error Bech32Error(const std::string& what) {
  return OwnError("Invalid Bech32 text: " + what);
}

}  // namespace

SecretBytes Bech32Encode(std::string_view hrp, std::span<const std::uint8_t> data, bool upper) {
  SecretBytes groups;  // data regrouped into 5-bit values
  groups.reserve((data.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t byte : data) {
    // At most 4 unused bits remain before each byte is added, so 12 bits hold the accumulator.
    acc = (acc << 8 | byte) & 0xFFF;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      groups.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  // Leftover bits are padded with zeros on the right to a full group: 32 bytes give 256 bits,
  // which is 51 groups and one bit, so 52 groups.
  if (bits > 0) groups.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));

  std::uint32_t chk = HrpPolymod(hrp);
  for (std::uint8_t g : groups) chk = Polymod(chk, g);
  for (std::size_t i = 0; i < kChecksumSize; ++i) chk = Polymod(chk, 0);
  chk ^= 1;

  SecretBytes text;
  text.reserve(hrp.size() + 1 + groups.size() + kChecksumSize);
  const auto put = [&](char c) {
    text.push_back(static_cast<std::uint8_t>(upper ? Upper(c) : Lower(c)));
  };
  for (char c : hrp) put(c);
  put('1');
  for (std::uint8_t g : groups) put(kCharset[g]);
  // Takes the six 5-bit groups of the 30-bit checksum, most significant first.
  for (std::size_t i = 0; i < kChecksumSize; ++i) put(kCharset[(chk >> (5 * (5 - i))) & 31]);
  // Clears the data bits left in the accumulator.
  acc = 0;
  return text;
}

Bech32 Bech32Decode(std::string_view text) {
  bool has_lower = false;
  bool has_upper = false;
  for (char c : text) {
    has_lower |= c >= 'a' && c <= 'z';
    has_upper |= c >= 'A' && c <= 'Z';
  }
  if (has_lower && has_upper) throw Bech32Error("it mixes upper and lower case");
  // The last '1' is the separator, since '1' is not in the data alphabet but may occur in the
  // human-readable part.
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0) {
    throw Bech32Error("the separator '1' or the part before it is missing");
  }
  if (text.size() - separator - 1 < kChecksumSize) throw Bech32Error("the checksum is too short");
  const std::string_view hrp = text.substr(0, separator);
  for (char c : hrp) {
    if (c < 33 || c > 126)
      throw Bech32Error("the part before the separator has a character outside ASCII 33..126");
  }

  std::uint32_t chk = HrpPolymod(hrp);
  Bech32 result{std::string(hrp), {}};
  const std::string_view rest = text.substr(separator + 1);
  const std::size_t data_groups = rest.size() - kChecksumSize;
  result.data.reserve(data_groups * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::size_t value = kCharset.find(Lower(rest[i]));
    if (value == std::string_view::npos) throw Bech32Error("a character is outside its alphabet");
    chk = Polymod(chk, static_cast<std::uint8_t>(value));
    // The last six characters are the checksum, so they go into the checksum state but not into
    // the data.
    if (i >= data_groups) continue;
    acc = (acc << 5 | static_cast<std::uint32_t>(value)) & 0xFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      result.data.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // The data may end with fewer than 5 padding bits, all zero: 52 groups give 32 bytes and 4 such
  // bits.
  const bool spare_bits_ok = bits < 5 && (acc & ((1u << bits) - 1)) == 0;
  acc = 0;
  // A bad checksum is reported before bad spare bits.
  if (chk != 1) throw Bech32Error("the checksum does not match");
  if (!spare_bits_ok) throw Bech32Error("the data does not end on a byte boundary");
  return result;
}

}  // namespace encdec::age
