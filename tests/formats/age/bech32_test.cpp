// Bech32 against the BIP 173 test vectors, and the ways age keys use it.
#include "formats/age/format/bech32.h"

#include <gtest/gtest.h>

#include <string>

#include "error/error.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::ToText;

// BIP 173, "Test vectors": strings with a valid checksum.
const std::string kValid[] = {
    "A12UEL5L",
    "a12uel5l",
    "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
    "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
    "11" + std::string(82, 'q') + "c8247j",
    "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
    "?1ezyfcl",
};

TEST(Bech32, Bip173ValidChecksumsVerify) {
  for (const std::string& text : kValid) {
    // Their data parts are checksummed 5-bit groups, not all whole bytes:
    // only the checksum is checked here; a spare-bits refusal comes after it.
    try {
      Bech32Decode(text);
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.Message()).find("byte boundary"), std::string::npos)
          << text << ": " << error.Message();
    }
  }
}

TEST(Bech32, Bip173InvalidStringsAreRefused) {
  const std::string invalid[] = {
      std::string("\x20") + "1nwldj5",   // HRP character out of range
      std::string("\x7f") + "1axkwrx",   // HRP character out of range
      std::string("\x80") + "1eym55h",   // HRP character out of range
      "pzry9x0s0muk",                    // no separator character
      "1pzry9x0s0muk",                   // empty HRP
      "x1b4n0q5v",                       // invalid data character
      "li1dgmt3",                        // too short checksum
      std::string("de1lg7wt") + "\xff",  // invalid character in checksum
      "A1G7SGD8",                        // checksum calculated with uppercase form of HRP
      "10a06t8",                         // empty HRP
      "1qzzfhee",                        // empty HRP
  };
  for (const std::string& text : invalid) {
    EXPECT_THROW(Bech32Decode(text), Error) << text;
  }
}

// BIP 173 limits strings to 90 characters; age's keys (and its post-quantum
// ones, over 1900 characters) need no limit.
TEST(Bech32, NoLengthLimit) {
  const std::string over_limit =
      "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx";
  EXPECT_NO_THROW(Bech32Decode(over_limit));
  const Bytes data = testing::RandomBytes(1200, 1);
  const SecretBytes text = Bech32Encode("age1pq", data, false);
  const Bech32 back = Bech32Decode(ToText(text));
  EXPECT_EQ(back.hrp, "age1pq");
  EXPECT_EQ(Bytes(back.data.begin(), back.data.end()), data);
}

TEST(Bech32, RoundTripsInEitherCase) {
  for (std::size_t size : {0, 1, 5, 31, 32, 33}) {
    const Bytes data = testing::RandomBytes(size, static_cast<std::uint32_t>(size));
    for (bool upper : {false, true}) {
      const std::string text = ToText(Bech32Encode("age-secret-key-", data, upper));
      const Bech32 back = Bech32Decode(text);
      EXPECT_EQ(back.hrp, upper ? "AGE-SECRET-KEY-" : "age-secret-key-");
      EXPECT_EQ(Bytes(back.data.begin(), back.data.end()), data);
    }
  }
}

TEST(Bech32, RefusesMixedCaseAndAlteredText) {
  const std::string text = ToText(Bech32Encode("age", testing::RandomBytes(32, 1), false));
  std::string mixed = text;
  mixed[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[5])));
  if (mixed != text) {
    EXPECT_THROW(Bech32Decode(mixed), Error);
  }
  std::string altered = text;
  altered[10] = altered[10] == 'q' ? 'p' : 'q';
  EXPECT_THROW(Bech32Decode(altered), Error);
}

}  // namespace
}  // namespace encdec::age
