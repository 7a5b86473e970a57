/*
 * Encodes and decodes standard base64 with or without padding, and decoding accepts only canonical
 * text. Base64EncodedSize gives the exact length EncodeBase64Into writes, so EncodeBase64 sizes
 * its string once and fills it in place. DecodeBase64 allocates an upper bound, decodes into it
 * with DecodeBase64Into and shrinks it to the size that call returns. Both directions share the
 * alphabet and its inverse table, which is built at compile time.
 */
#include "formats/age/format/base64.h"

#include <array>

namespace encdec::age {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte value to its 6-bit digit, and every byte outside the alphabet, '=' included, to
// kInvalid.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::size_t Base64EncodedSize(std::size_t size, Padding padding) {
  if (padding == Padding::kPadded) return (size + 2) / 3 * 4;
  // Unpadded, a tail of 1 or 2 bytes takes 2 or 3 characters: 5 bytes give 5 / 3 * 4 + 3 = 7
  // characters, where padding gives (5 + 2) / 3 * 4 = 8.
  return size / 3 * 4 + (size % 3 == 0 ? 0 : size % 3 + 1);
}

void EncodeBase64Into(std::span<const std::uint8_t> data, char* out, Padding padding) {
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v =
        std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return;
  // A tail of one or two bytes goes in the top of a 24-bit group with zeros below it, so the
  // unused low bits of the last character are zero, as the decoder demands.
  const std::uint32_t v = std::uint32_t{data[i]} << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
  *out++ = kAlphabet[v >> 18];
  *out++ = kAlphabet[(v >> 12) & 63];
  if (rest == 2) *out++ = kAlphabet[(v >> 6) & 63];
  if (padding == Padding::kPadded) {
    *out++ = '=';
    // One leftover byte needs two '=' and two bytes need one, filling the group to four
    // characters.
    if (rest == 1) *out++ = '=';
  }
}

std::string EncodeBase64(std::span<const std::uint8_t> data, Padding padding) {
  std::string text(Base64EncodedSize(data.size(), padding), '\0');
  EncodeBase64Into(data, text.data(), padding);
  return text;
}

std::optional<std::size_t> DecodeBase64Into(std::string_view text, std::uint8_t* out,
                                            Padding padding) {
  if (padding == Padding::kPadded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    // Without its padding, the text must be the canonical unpadded form.
    text.remove_suffix(pads);
    // One '=' must leave 3 characters in the last group and two must leave 2; "QQ==" passes, while
    // "Q===" keeps only two pads and then fails when the '=' left in the text is decoded.
    if (pads > 0 && text.size() % 4 != 4 - pads) return std::nullopt;
  }
  // One leftover character carries only 6 bits, less than a byte, so no canonical text ends that
  // way.
  if (text.size() % 4 == 1) return std::nullopt;
  std::uint8_t* start = out;
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint8_t a = kDecode[static_cast<unsigned char>(text[i])];
    const std::uint8_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
    const std::uint8_t c = kDecode[static_cast<unsigned char>(text[i + 2])];
    const std::uint8_t d = kDecode[static_cast<unsigned char>(text[i + 3])];
    if (((a | b | c | d) & 0xC0) != 0) return std::nullopt;  // kInvalid has them set
    // Four 6-bit digits make 24 bits, written out as three bytes, most significant first.
    const std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | c << 6 | d;
    *out++ = static_cast<std::uint8_t>(v >> 16);
    *out++ = static_cast<std::uint8_t>(v >> 8);
    *out++ = static_cast<std::uint8_t>(v);
  }
  const std::size_t rest = text.size() - i;
  if (rest > 0) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < rest; ++k) {
      const std::uint8_t digit = kDecode[static_cast<unsigned char>(text[i + k])];
      if (digit == kInvalid) return std::nullopt;
      v = v << 6 | digit;
    }
    // Two characters carry one byte and four spare bits, three carry two bytes
    // and two spare bits; canonical text leaves the spare bits zero.
    const unsigned spare = rest == 2 ? 4 : 2;
    // The spare low bits must be zero: "QQ" decodes to one byte, while "QR" differs only in those
    // bits and is refused.
    if ((v & ((1u << spare) - 1)) != 0) return std::nullopt;
    v >>= spare;
    if (rest == 3) *out++ = static_cast<std::uint8_t>(v >> 8);
    *out++ = static_cast<std::uint8_t>(v);
  }
  return static_cast<std::size_t>(out - start);
}

std::optional<Bytes> DecodeBase64(std::string_view text, Padding padding) {
  // Full groups of four yield three bytes each and a shorter last group at most two, so this bound
  // always suffices; the unused end is cut off after decoding.
  Bytes data(text.size() / 4 * 3 + 2);
  const std::optional<std::size_t> size = DecodeBase64Into(text, data.data(), padding);
  if (!size) return std::nullopt;
  data.resize(*size);
  return data;
}

}  // namespace encdec::age
