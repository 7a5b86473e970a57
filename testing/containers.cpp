/*
 * Builds the byte containers that block-cipher tests compare against. A plain container holds two
 * random words, a little-endian size descriptor and the data. Its stored form is that container
 * chained block by block under a named cipher. Seal and EncryptWithRandomWords each map an item
 * text to one of five cipher classes and throw invalid_argument for any other item. Seal does the
 * chaining here with the cipher's block function, while EncryptWithRandomWords has the cipher's
 * own byte encryption draw the two given words as its random source.
 */
#include "testing/containers.h"

#include <algorithm>
#include <stdexcept>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/registry.h"
#include "ciphers/skipjack/skipjack.h"
#include "ciphers/tea/tea.h"
#include "contract/words.h"
#include "text/password.h"

namespace encdec::testing {
namespace {

// Chains like CBC with a zero starting value: left and right keep the previous encrypted block,
// and each new block is XORed into them before encryption. A tail shorter than 8 bytes stays as it
// is, so a 20-byte input has blocks at 0 and 8 chained and bytes 16 to 19 unchanged.
template <class C>
Bytes SealWith(const Bytes& plain, std::u16string_view password) {
  C cipher;
  cipher.Key(PasswordBytes(password));
  Bytes stored = plain;
  std::uint32_t left = 0, right = 0;
  for (std::size_t o = 0; o + 8 <= stored.size(); o += 8) {
    left ^= LoadBE32(&stored[o]);
    right ^= LoadBE32(&stored[o + 4]);
    cipher.EncryptBlock(left, right);
    StoreBE32(&stored[o], left);
    StoreBE32(&stored[o + 4], right);
  }
  return stored;
}

template <class C>
Bytes EncryptWith(const Bytes& data, std::u16string_view password, std::uint32_t random1,
                  std::uint32_t random2) {
  C cipher;
  std::vector<std::uint32_t> words = {random1, random2};
  // The source yields random1 on the first call and random2 on the second; a third call throws
  // out_of_range from at().
  cipher.SetRandomSource([words, next = std::size_t{0}]() mutable { return words.at(next++); });
  Bytes buffer = data;
  cipher.EncryptByte(buffer, PasswordBytes(password));
  return buffer;
}

}  // namespace

const std::vector<std::string>& BlockCipherItems() {
  // Built once on first use, in the order Algorithms() lists them; later calls return the same
  // vector.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> block;
    for (const Algorithm& a : Algorithms()) {
      if (a.IsBlockContainer()) block.emplace_back(a.item);
    }
    return block;
  }();
  return items;
}

Bytes PlainContainer(std::size_t total, std::int32_t descriptor) {
  Bytes plain(total);
  // Needs total of at least 12. Fixed words fill the random-word slots, and the descriptor is
  // stored as given, a negative one as its two's-complement pattern.
  StoreLE32(&plain[0], 0x12345678);
  StoreLE32(&plain[4], 0x0BADCAFE);
  StoreLE32(&plain[8], static_cast<std::uint32_t>(descriptor));
  // Filler repeats the alphabet from byte 12: byte 12 is 'a', byte 37 is 'z', byte 38 is 'a'
  // again.
  for (std::size_t i = 12; i < total; ++i)
    plain[i] = static_cast<std::uint8_t>('a' + (i - 12) % 26);
  return plain;
}

Bytes PlainContainer(std::uint32_t random1, std::uint32_t random2, const Bytes& data) {
  // Rounds header plus data up to whole 8-byte blocks, zero-filled: 5 data bytes give (5+19)/8*8 =
  // 24, and 4 give exactly 16.
  Bytes plain((data.size() + 12 + 7) / 8 * 8);
  StoreLE32(plain.data(), random1);
  StoreLE32(plain.data() + 4, random2);
  StoreLE32(plain.data() + 8, static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), plain.begin() + 12);
  return plain;
}

std::string SizeMessage(std::string_view item) {
  // Takes the cipher word from a new instance of the named algorithm.
  return "Incorrect size descriptor in " +
         std::string(FindAlgorithm(item)->create()->CipherWord()) + " decryption";
}

Bytes Seal(std::string_view item, const Bytes& plain, std::u16string_view password) {
  if (item == "BlowFish") return SealWith<BlowFish>(plain, password);
  if (item == "DES") return SealWith<Des>(plain, password);
  if (item == "Gost") return SealWith<Gost>(plain, password);
  if (item == "SkipJack") return SealWith<SkipJack>(plain, password);
  if (item == "Tea") return SealWith<Tea>(plain, password);
  throw std::invalid_argument("not a block cipher: " + std::string(item));
}

Bytes EncryptWithRandomWords(std::string_view item, const Bytes& data, std::u16string_view password,
                             std::uint32_t random1, std::uint32_t random2) {
  if (item == "BlowFish") return EncryptWith<BlowFish>(data, password, random1, random2);
  if (item == "DES") return EncryptWith<Des>(data, password, random1, random2);
  if (item == "Gost") return EncryptWith<Gost>(data, password, random1, random2);
  if (item == "SkipJack") return EncryptWith<SkipJack>(data, password, random1, random2);
  if (item == "Tea") return EncryptWith<Tea>(data, password, random1, random2);
  throw std::invalid_argument("not a block cipher: " + std::string(item));
}

}  // namespace encdec::testing
