// Header parsing (strict line rules), writing, and the header MAC.
#include "formats/age/format/header.h"

#include <gtest/gtest.h>

#include <string>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "testing/errors.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::ToBytes;

// 43 unpadded base64 characters carry 258 bits: a 32-byte MAC plus 2 spare bits, which 'A' keeps
// at zero.
const std::string kMacLine = "--- " + std::string(43, 'A') + "\n";

// Parses text whole; the number of bytes the header took.
std::size_t Parse(const std::string& text, Header* header = nullptr) {
  HeaderParser parser;
  const Bytes bytes = ToBytes(text);
  // Consume returns how many bytes the header used. Bytes after the MAC line (the payload) are not
  // counted.
  const std::size_t taken = parser.Consume(bytes);
  // Throws when the text ends before the header is finished, so a cut-off header fails like a
  // malformed one.
  if (!parser.Complete()) throw OwnError("incomplete");
  if (header != nullptr) *header = parser.Result();
  return taken;
}

std::string Body(std::size_t size) {
  const std::string text = EncodeBase64(testing::RandomBytes(size, 1));
  std::string lines;
  // The loop runs while at <= size, so a length that is a multiple of 64 gets a trailing empty
  // line. For example, 48 bytes make 64 characters, written as one full line then "\n", and 0
  // bytes make just "\n". The body always ends with a line shorter than 64.
  for (std::size_t at = 0; at <= text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines;
}

TEST(Header, StanzaBodiesEndWithAShortLine) {
  // 48 and 96 bytes encode to exactly one and two full lines; 47 and 49 fall on either side.
  for (std::size_t size : {0, 1, 32, 47, 48, 49, 96, 200}) {
    Header header;
    const std::string text = std::string(kVersionLine) + "-> type a b\n" + Body(size) + kMacLine;
    // "payload" follows the header, and Parse must stop right at the end of the MAC line.
    EXPECT_EQ(Parse(text + "payload", &header), text.size()) << size;
    ASSERT_EQ(header.stanzas.size(), 1u);
    EXPECT_EQ(header.stanzas[0].type, "type");
    EXPECT_EQ(header.stanzas[0].args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(header.stanzas[0].body, testing::RandomBytes(size, 1));
    // kMacLine is 48 characters. Removing it and adding back 3 keeps the "---" but drops the
    // space, the MAC and the newline, which matches what mac_input holds.
    EXPECT_EQ(header.mac_input, text.substr(0, text.size() - kMacLine.size() + 3));
  }
}

TEST(Header, MalformedHeadersAreRefused) {
  const std::string v = std::string(kVersionLine);
  const std::string full_line = std::string(64, 'A') + "\n";
  const std::pair<const char*, std::string> kCases[] = {
      {"no stanza", v + kMacLine},
      {"other version", "age-encryption.org/v2\n-> a\n\n" + kMacLine},
      {"not age", "hello\n"},
      {"CRLF", "age-encryption.org/v1\r\n-> a\r\n\r\n" + kMacLine},
      {"full last body line", v + "-> a\n" + full_line + kMacLine},
      {"body line of 65", v + "-> a\n" + std::string(65, 'A') + "\n\n" + kMacLine},
      {"two short lines", v + "-> a\nAAAA\nAAAA\n" + kMacLine},
      {"padded body", v + "-> a\nAA==\n" + kMacLine},
      {"spare bits in body", v + "-> a\nAB\n" + kMacLine},
      {"CR in body", v + "-> a\nAAAA\r\n" + kMacLine},
      {"empty argument", v + "-> a  b\n\n" + kMacLine},
      {"trailing space", v + "-> a \n\n" + kMacLine},
      {"no argument", v + "->\n\n" + kMacLine},
      {"only a space", v + "-> \n\n" + kMacLine},
      {"no space after arrow", v + "->a\n\n" + kMacLine},
      {"control character", v + "-> a\tb\n\n" + kMacLine},
      {"non-ASCII argument", v + "-> \xc3\xa9\n\n" + kMacLine},
      {"missing body", v + "-> a\n" + kMacLine},
      {"MAC without space", v + "-> a\n\n---" + std::string(43, 'A') + "\n"},
      {"MAC with two spaces", v + "-> a\n\n---  " + std::string(43, 'A') + "\n"},
      {"short MAC", v + "-> a\n\n--- " + std::string(42, 'A') + "\n"},
      {"MAC with trailing space", v + "-> a\n\n--- " + std::string(43, 'A') + " \n"},
      {"non-canonical MAC", v + "-> a\n\n--- " + std::string(42, 'A') + "B\n"},
      {"padded MAC", v + "-> a\n\n--- " + std::string(42, 'A') + "=\n"},
  };
  for (const auto& [what, text] : kCases) {
    EXPECT_THROW(Parse(text), Error) << what;
  }
}

TEST(Header, ParsesPieceByPieceAndStopsAtThePayload) {
  const std::string text =
      std::string(kVersionLine) + "-> X25519 abc\n" + Body(32) + "-> other\n" + Body(64) + kMacLine;
  const Bytes bytes = ToBytes(text + "PAYLOAD");
  HeaderParser parser;
  std::size_t taken = 0;
  // The loop stops once the header is complete, so none of the PAYLOAD bytes are offered. The
  // summed counts must then equal the header's length.
  for (std::size_t at = 0; at < bytes.size() && !parser.Complete(); ++at) {
    taken += parser.Consume(std::span(bytes).subspan(at, 1));
  }
  EXPECT_TRUE(parser.Complete());
  EXPECT_EQ(taken, text.size());
  EXPECT_EQ(parser.Result().stanzas.size(), 2u);
}

TEST(Header, RefusesAHeaderWithoutBound) {
  HeaderParser parser;
  const Bytes start = ToBytes(std::string(kVersionLine) + "-> a");
  parser.Consume(start);
  // The stanza line "-> a" is left open, and each 64 KiB chunk of 'a' extends that same argument
  // line.
  const Bytes more(64 << 10, 'a');
  const std::string message = testing::MessageOf([&] {
    // The loop runs kMaxHeaderSize / 65536 + 1 times, which is enough to go past kMaxHeaderSize
    // whatever state the parser keeps.
    for (std::size_t i = 0; i <= kMaxHeaderSize / more.size(); ++i) parser.Consume(more);
  });
  EXPECT_NE(message.find("larger than 16 MiB"), std::string::npos) << message;
}

// A recipient whose stanza alone fills more than a header may hold.
class OversizedRecipient final : public Recipient {
 public:
  std::vector<Stanza> Wrap(const FileKey&) const override {
    // Base64 turns 3 bytes into 4 characters. A body of 3/4 kMaxHeaderSize bytes therefore encodes
    // to about kMaxHeaderSize characters, and its line breaks push the stanza over the limit.
    return {Stanza{"oversized", {}, Bytes(kMaxHeaderSize * 3 / 4, 1)}};
  }
};

// A recipient that makes the stanzas it is given.
class FixedRecipient final : public Recipient {
 public:
  explicit FixedRecipient(std::vector<Stanza> stanzas) : stanzas_(std::move(stanzas)) {}
  // Returns the same stanzas whatever the file key, so tests can hand the encryptor stanzas it
  // would never make itself.
  std::vector<Stanza> Wrap(const FileKey&) const override { return stanzas_; }

 private:
  std::vector<Stanza> stanzas_;
};

// Stanzas every reader refuses are never written, whoever makes them.
TEST(Header, StanzasNoReaderAcceptsAreNotWritten) {
  const Stanza scrypt{"scrypt", {"c2FsdHNhbHRzYWx0c2FsdA", "18"}, Bytes(32)};
  // Each case pairs the stanzas with words the refusal message must contain. An empty type counts
  // as an empty argument.
  const std::pair<std::vector<Stanza>, std::string> kCases[] = {
      {{{"x", {"a\x01"}, {}}}, "not visible ASCII"},
      {{{"x", {"caf\xc3\xa9"}, {}}}, "not visible ASCII"},
      {{{"x", {""}, {}}}, "an empty argument"},
      {{{"", {}, {}}}, "an empty argument"},
      {{scrypt, {"x", {}, {}}}, "(scrypt) stanza would stand beside other stanzas"},
  };
  for (const auto& [stanzas, reason] : kCases) {
    std::vector<RecipientPtr> to = {std::make_shared<FixedRecipient>(stanzas)};
    // Constructing the Encryptor is enough to trigger the refusal; no data is run through it.
    const std::string message = testing::MessageOf([&] { Encryptor(to, Armor::kBinary); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
  std::vector<RecipientPtr> alone = {std::make_shared<FixedRecipient>(std::vector{scrypt})};
  // An scrypt stanza alone is accepted: MessageOf reports "(no error)" when nothing throws.
  EXPECT_EQ(testing::MessageOf([&] { Encryptor(alone, Armor::kBinary); }), "(no error)");
}

// What a reader here would refuse is never written: the header is checked
// before anything leaves the encryptor.
TEST(Header, AHeaderTooLargeToReadIsNotWritten) {
  std::vector<RecipientPtr> to = {std::make_shared<OversizedRecipient>()};
  const std::string message = testing::MessageOf([&] { Encryptor(to, Armor::kBinary); });
  EXPECT_NE(message.find("would be larger than 16 MiB"), std::string::npos) << message;
  EXPECT_NE(message.find("encrypt to fewer recipients"), std::string::npos) << message;
}

TEST(Header, WrittenHeadersParseBackToTheSameText) {
  const std::vector<Stanza> stanzas = {
      {"X25519", {"share"}, testing::RandomBytes(32, 1)},
      {"empty", {}, {}},
      {"long", {"1", "2"}, testing::RandomBytes(150, 1)},
  };
  const std::string mac_input = HeaderMacInput(stanzas);
  Mac mac;
  // Parsing only reads the MAC back and never verifies it, so any fixed value will do.
  mac.fill(0x42);
  Header header;
  const std::string text = EncodeHeader(mac_input, mac);
  EXPECT_EQ(Parse(text, &header), text.size());
  EXPECT_EQ(header.mac_input, mac_input);
  EXPECT_EQ(header.mac, mac);
  ASSERT_EQ(header.stanzas.size(), 3u);
  EXPECT_EQ(header.stanzas[2].body, stanzas[2].body);
  EXPECT_EQ(header.stanzas[2].args, stanzas[2].args);
}

// The CCTV "x25519" vector gives its file key: the MAC computed from it must
// be the one age wrote.
TEST(Header, MacMatchesTheOneAgeComputed) {
  const std::string text =
      "age-encryption.org/v1\n"
      "-> X25519 TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc\n"
      "hjabGXwSLQ9c3S6Lw2i+S2Tu2fiwQHHslbBN6B41FLE\n"
      "--- WyJp9F/9FOZh7gJdheq2WIJcwHgYc8NIVh3ddwhrcNg\n";
  Header header;
  Parse(text, &header);
  FileKey file_key;
  const std::string hex = "59454c4c4f57205355424d4152494e45";  // "YELLOW SUBMARINE"
  // Each pair of hex digits becomes one byte of the file key.
  for (std::size_t i = 0; i < file_key.size(); ++i) {
    file_key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  EXPECT_EQ(HeaderMac(file_key, header.mac_input), header.mac);
  // Flipping a single bit of the key must give a different MAC.
  file_key[0] ^= 1;
  EXPECT_NE(HeaderMac(file_key, header.mac_input), header.mac);
}

}  // namespace
}  // namespace encdec::age
