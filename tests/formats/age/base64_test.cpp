// The strict base64 of the header (unpadded) and the armor (padded).
#include "formats/age/format/base64.h"

#include <gtest/gtest.h>

#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::ToBytes;

// RFC 4648, section 10.
TEST(Base64, Rfc4648Vectors) {
  // Each pair is plain text and its padded encoding. The unpadded form is derived from the padded
  // one below.
  const std::pair<const char*, const char*> kVectors[] = {{"", ""},
                                                          {"f", "Zg=="},
                                                          {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="},
                                                          {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, padded] : kVectors) {
    std::string unpadded = padded;
    // Strips the trailing '=' characters: "Zg==" keeps "Zg". For "" find_last_not_of returns npos,
    // and npos + 1 wraps to 0, so the string stays empty.
    unpadded.erase(unpadded.find_last_not_of('=') + 1);
    EXPECT_EQ(EncodeBase64(ToBytes(plain), Padding::kPadded), padded);
    EXPECT_EQ(EncodeBase64(ToBytes(plain), Padding::kNone), unpadded);
    EXPECT_EQ(DecodeBase64(padded, Padding::kPadded), ToBytes(plain)) << padded;
    EXPECT_EQ(DecodeBase64(unpadded, Padding::kNone), ToBytes(plain)) << unpadded;
  }
}

TEST(Base64, RefusesWhatIsNotCanonical) {
  // "Zh" and "Zm9=" are refused because the last character's low bits must be zero when they carry
  // no byte. In "Zh", 'h' is 33 in the alphabet, with its lowest bit set, where 'g' is 32.
  const std::pair<const char*, Padding> kRefused[] = {
      {"Zg==", Padding::kNone},                                // padding where there is none
      {"Zm8=", Padding::kNone},    {"Zg", Padding::kPadded},   // padding missing
      {"Zh", Padding::kNone},                                  // spare bits set
      {"Zm9=", Padding::kPadded},                              // spare bits set
      {"Z", Padding::kNone},                                   // a lone character carries no byte
      {"Zm9v=", Padding::kPadded},                             // padding after a whole group
      {"Zg=", Padding::kPadded},                               // half the padding
      {"Z===", Padding::kPadded},  {"Zm 9v", Padding::kNone},  // whitespace
      {"Zm9v\n", Padding::kNone},  {"Zm-v", Padding::kNone},   // the URL alphabet
      {"Zm_v", Padding::kNone},    {"Zg==Zm8=", Padding::kPadded},  // padding inside
  };
  for (const auto& [text, padding] : kRefused) {
    EXPECT_FALSE(DecodeBase64(text, padding).has_value()) << text;
  }
}

TEST(Base64, RoundTripsEverySizeAndByte) {
  // Sizes 0 to 69 meet every remainder modulo 3 many times over, which covers each shape the last
  // group can take. The seed is offset from the size.
  for (std::size_t size = 0; size < 70; ++size) {
    const Bytes data = testing::RandomBytes(size, static_cast<std::uint32_t>(size + 7));
    for (Padding padding : {Padding::kNone, Padding::kPadded}) {
      const std::string text = EncodeBase64(data, padding);
      // Base64EncodedSize must predict the encoder's exact length for both paddings.
      EXPECT_EQ(text.size(), Base64EncodedSize(size, padding));
      EXPECT_EQ(DecodeBase64(text, padding), data);
    }
  }
  // Every byte value 0 to 255 appears once, so every alphabet character is used. This round trip
  // relies on the default padding of EncodeBase64 and DecodeBase64 being the same.
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

}  // namespace
}  // namespace encdec::age
