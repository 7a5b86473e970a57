// The ASCII armor: its layout, strict reading, and detection of age files.
#include "formats/age/format/armor.h"

#include <gtest/gtest.h>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::RandomBytes;
using testing::RunStream;
using testing::ToBytes;
using testing::ToText;

std::string Armored(const Bytes& data, std::size_t piece = 0) {
  ArmorWriter writer;
  return ToText(RunStream(writer, data, piece));
}

Bytes Unarmored(const std::string& text, std::size_t piece = 0) {
  ArmorReader reader;
  return RunStream(reader, ToBytes(text), piece);
}

TEST(Armor, LayoutIs64ColumnsBetweenTheMarkers) {
  EXPECT_EQ(Armored({}), "-----BEGIN AGE ENCRYPTED FILE-----\n-----END AGE ENCRYPTED FILE-----\n");
  // Empty input still gives both marker lines, with no body line between them.
  const Bytes data = RandomBytes(100, 1);
  // The 7-byte input pieces never line up with the 48 bytes that fill one 64-column line, so the
  // layout cannot depend on how the writer's input was cut.
  const std::string text = Armored(data, 7);
  // 100 bytes make 136 padded base64 characters: 33 whole groups plus one byte, which encodes as
  // two characters and "==". They fall into lines of 64, 64 and 8.
  const std::string body = EncodeBase64(data, Padding::kPadded);
  EXPECT_EQ(text, "-----BEGIN AGE ENCRYPTED FILE-----\n" + body.substr(0, 64) + "\n" +
                      body.substr(64, 64) + "\n" + body.substr(128) + "\n" +
                      "-----END AGE ENCRYPTED FILE-----\n");
  // 96 bytes encode to exactly 128 characters with no padding. The body is two full lines, so no
  // '=' may come before a newline.
  EXPECT_EQ(Armored(RandomBytes(96, 1)).find("=\n"), std::string::npos);  // two full lines
}

TEST(Armor, RoundTripsInAnyPieces) {
  // 48 bytes fill exactly one 64-column line, so 47, 48 and 49 sit on either side of a line break.
  // 96 fills two lines, and 100000 spans many lines. Seeding with the size gives each size its own
  // data.
  for (std::size_t size : {0, 1, 47, 48, 49, 96, 100000}) {
    const Bytes data = RandomBytes(size, static_cast<std::uint32_t>(size));
    for (std::size_t piece : {0, 1, 13, 65}) {
      // The same piece size cuts both the writer's byte input and the reader's text input.
      EXPECT_EQ(Unarmored(Armored(data, piece), piece), data) << size << "/" << piece;
    }
  }
}

TEST(Armor, AcceptsCrlfAndWhitespaceAroundTheBlock) {
  const Bytes data = RandomBytes(100, 1);
  std::string crlf;
  // Puts a '\r' before every '\n', turning every line ending of the armor into CRLF.
  for (char c : Armored(data)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(Unarmored(crlf), data);
  // Spaces, tabs, CR and LF are allowed both before the BEGIN line and after the END line.
  EXPECT_EQ(Unarmored(" \r\n\t" + Armored(data) + "\n \t\r\n"), data);
  std::string no_eol = Armored(data);
  // Drops the newline after the END marker, so the input ends right after the dashes.
  no_eol.pop_back();
  EXPECT_EQ(Unarmored(no_eol), data);
}

TEST(Armor, RefusesWhatTheStrictEncodingForbids) {
  const std::string good = Armored(RandomBytes(100, 1));
  const std::string begin = "-----BEGIN AGE ENCRYPTED FILE-----\n";
  const std::string end = "-----END AGE ENCRYPTED FILE-----\n";
  // Same size and seed as good, so this body is good's body. It splits into line1 and line2 of 64
  // characters and a last line of 8 ending in "==".
  const std::string body = EncodeBase64(RandomBytes(100, 1), Padding::kPadded);
  const std::string line1 = body.substr(0, 64) + "\n";
  const std::string line2 = body.substr(64, 64) + "\n";
  const std::string last = body.substr(128) + "\n";
  // Each case names the rule it breaks. In "padding missing", body.substr(128, 6) keeps one
  // 4-character group and two data characters but drops the trailing "==".
  const std::pair<const char*, std::string> kCases[] = {
      {"garbage before", "x" + good},
      {"garbage after", good + "x"},
      {"no END line", begin + line1 + line2 + last},
      {"empty input", ""},
      {"other label", "-----BEGIN AGE FILE-----\n" + line1 + end},
      {"short line inside", begin + line1.substr(0, 60) + "\n" + line2 + last + end},
      {"long line", begin + line1.substr(0, 64) + "AAAA\n" + last + end},
      {"empty line", begin + line1 + "\n" + line2 + last + end},
      {"padding missing", begin + line1 + line2 + body.substr(128, 6) + "\n" + end},
      {"trailing space", begin + line1 + line2 + body.substr(128) + " \n" + end},
      {"line after padding", begin + line1 + line2 + last + "AAAA\n" + end},
      {"lower-case marker", "-----begin age encrypted file-----\n" + line1 + end},
      {"header lines", begin + "Version: 1\n\n" + line1 + line2 + last + end},
  };
  // Every case must throw Error, and the case name is printed when one does not.
  for (const auto& [what, text] : kCases) {
    EXPECT_THROW(Unarmored(text), Error) << what;
  }
}

TEST(Armor, AgeFilesAreDetectedFromTheirFirstBytes) {
  // Leading whitespace is skipped: four characters of it still count as armored, but 1025 spaces
  // before the marker do not.
  const std::pair<std::string, AgeKind> kCases[] = {
      {"age-encryption.org/v1\n-> X25519", AgeKind::kBinary},
      {"age-encryption.org/v2\n", AgeKind::kBinary},  // a later version is still age
      {"-----BEGIN AGE ENCRYPTED FILE-----\nYWdl", AgeKind::kArmored},
      {"\r\n  \t-----BEGIN AGE ENCRYPTED FILE-----\n", AgeKind::kArmored},
      {std::string(1025, ' ') + "-----BEGIN AGE ENCRYPTED FILE-----\n", AgeKind::kNotAge},
      {"-----BEGIN PGP MESSAGE-----\n", AgeKind::kNotAge},
      {"age-encryption", AgeKind::kNotAge},  // too short to tell
      {"", AgeKind::kNotAge},
      {"\x89PNG\r\n", AgeKind::kNotAge},
  };
  for (const auto& [start, kind] : kCases) {
    EXPECT_EQ(DetectAge(ToBytes(start)), kind) << start;
  }
}

TEST(Armor, DecryptorReadsArmoredAndBinaryAlike) {
  const X25519Identity identity = X25519Identity::Generate();
  const std::vector<X25519Recipient> to = {identity.ToRecipient()};
  const std::vector<X25519Identity> with = {identity};
  const Bytes plain = RandomBytes(200000, 1);
  // The encryptor writes armor when asked, and its output fed in 5000-byte pieces must be detected
  // as armored.
  const Bytes armored = RunStream(*EncryptTo(to, Armor::kArmored), plain, 5000);
  EXPECT_EQ(DetectAge(armored), AgeKind::kArmored);
  std::string leading = "\n\n  " + ToText(armored);
  // Blank lines and spaces go before the armor, and the input is fed one byte at a time. The
  // decryptor must choose armored reading with only the first byte in hand per call.
  EXPECT_EQ(RunStream(*DecryptWith(with), ToBytes(leading), 1), plain);
  // The same armored file, fed in 4096-byte pieces, decrypts without the leading whitespace too.
  EXPECT_EQ(RunStream(*DecryptWith(with), armored, 4096), plain);
}

}  // namespace
}  // namespace encdec::age
