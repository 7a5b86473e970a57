/*
 * Reads and writes the age header. HeaderParser takes bytes in pieces of any size and collects
 * them into lines. A state machine moves from the version line through alternating stanza argument
 * and body lines to the MAC line. Each accepted line goes into mac_input exactly as read, so the
 * MAC can later be checked over those bytes. On the writing side, HeaderMacInput rebuilds the same
 * text from stanzas, HeaderMac authenticates it under the file key, and EncodeHeader appends the
 * encoded MAC.
 */
#include "formats/age/format/header.h"

#include <algorithm>

#include "error/error.h"
#include "formats/age/format/base64.h"

namespace encdec::age {
namespace {

constexpr std::size_t kColumns = 64;
constexpr std::string_view kStanzaPrefix = "-> ";
constexpr std::string_view kMacPrefix = "---";

Error HeaderError(const std::string& what) {
  return OwnError("The age header is malformed: " + what +
                  ". The file is damaged or is not an age file.");
}

bool IsVisible(char c) {
  return c >= 0x21 && c <= 0x7E;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Takes bytes only up to the line feed that ends the MAC line, so the returned count tells the
// caller where the payload begins in input.
std::size_t HeaderParser::Consume(std::span<const std::uint8_t> input) {
  std::size_t taken = 0;
  while (taken < input.size() && state_ != State::kDone) {
    const std::string_view rest = AsText(input.subspan(taken));
    const std::size_t end = rest.find('\n');
    const std::size_t piece = end == std::string_view::npos ? rest.size() : end + 1;
    // The size is checked before the piece is appended, so line_ and mac_input never grow past
    // kMaxHeaderSize.
    if (size_ + piece > kMaxHeaderSize) {
      throw OwnError("The age header is larger than " + std::to_string(kMaxHeaderSize >> 20) +
                     " MiB, more than this program reads: the file is damaged, or was made for "
                     "more recipients than any real use has.");
    }
    size_ += piece;
    taken += piece;
    line_.append(rest.substr(0, piece));
    if (state_ == State::kVersion) {
      // Refuse a file that is clearly not age at once, not at its first line feed.
      const std::string_view start = std::string_view(line_).substr(0, kVersionPrefix.size());
      // Compares only as much of the prefix as has arrived, so a one-byte piece that differs
      // already fails.
      if (kVersionPrefix.substr(0, start.size()) != start) {
        throw HeaderError("it does not start with \"age-encryption.org/\"");
      }
    }
    // A line without its line feed stays in line_ and is continued by the next Consume.
    if (end == std::string_view::npos) break;
    line_.pop_back();  // the line feed
    ParseLine(line_);
    line_.clear();
  }
  return taken;
}

void HeaderParser::ParseLine(std::string_view line) {
  switch (state_) {
    case State::kVersion:
      if (line == "age-encryption.org/v1\r") {
        throw OwnError(
            "The age file's line endings were converted to CRLF, which damages it (a "
            "transfer in text mode?): copy it again as binary.");
      }
      // The version line must match kVersionLine without its line feed.
      if (line != kVersionLine.substr(0, kVersionLine.size() - 1)) {
        const bool printable = std::all_of(line.begin(), line.end(), IsVisible);
        throw OwnError("The file is in an age format version this program does not read (" +
                       (printable ? std::string(line.substr(kVersionPrefix.size(), 40))
                                  : std::string("an unreadable version line")) +
                       "): decrypt it with a newer age implementation.");
      }
      // mac_input gets the line feed back because the MAC covers the exact header bytes.
      header_.mac_input.append(line).push_back('\n');
      state_ = State::kStanzaOrMac;
      break;
    case State::kStanzaOrMac:
      if (line.substr(0, kMacPrefix.size()) == kMacPrefix) {
        ParseMacLine(line);
      } else {
        ParseArgumentLine(line);
      }
      break;
    case State::kBody:
      ParseBodyLine(line);
      break;
    case State::kDone:
      break;
  }
}

void HeaderParser::ParseArgumentLine(std::string_view line) {
  if (line.substr(0, kStanzaPrefix.size()) != kStanzaPrefix) {
    throw HeaderError("a line starts with neither \"->\" nor \"---\"");
  }
  header_.mac_input.append(line).push_back('\n');
  std::string_view rest = line.substr(kStanzaPrefix.size());
  Stanza stanza;
  std::vector<std::string> words;
  // Splits on single spaces: a double, leading or trailing space yields an empty word and is
  // refused, and so is a bare "-> ".
  for (;;) {
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    if (word.empty()) throw HeaderError("a stanza has an empty argument");
    if (!std::all_of(word.begin(), word.end(), IsVisible)) {
      throw HeaderError("a stanza argument has a character that is not visible ASCII");
    }
    words.emplace_back(word);
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  // words has at least one entry, since the loop pushes a word before it can break.
  stanza.type = std::move(words.front());
  stanza.args.assign(std::make_move_iterator(words.begin() + 1),
                     std::make_move_iterator(words.end()));
  header_.stanzas.push_back(std::move(stanza));
  // Each stanza collects its base64 text afresh.
  body_text_.clear();
  state_ = State::kBody;
}

void HeaderParser::ParseBodyLine(std::string_view line) {
  if (line.size() > kColumns) throw HeaderError("a stanza body line is longer than 64 columns");
  header_.mac_input.append(line).push_back('\n');
  body_text_.append(line);
  // A body ends on its first line shorter than 64 columns, which may be empty; a 48-byte body
  // encodes to exactly 64 characters and so needs an empty line after it.
  if (line.size() == kColumns) return;  // a full line: the body goes on
  std::optional<Bytes> body = DecodeBase64(body_text_);
  if (!body) throw HeaderError("a stanza body is not canonical unpadded base64");
  header_.stanzas.back().body = std::move(*body);
  state_ = State::kStanzaOrMac;
}

void HeaderParser::ParseMacLine(std::string_view line) {
  if (header_.stanzas.empty()) throw HeaderError("it has no recipient stanza");
  // The MAC covers the text through "---" only, not the space and MAC after it.
  header_.mac_input.append(kMacPrefix);
  const std::string_view encoded = line.substr(kMacPrefix.size());
  if (encoded.size() != 44 || encoded[0] != ' ') {
    throw HeaderError("the MAC line is not \"---\", a space and 43 base64 characters");
  }
  // 43 characters decode to 32 bytes, and DecodeBase64Into needs room for 43 / 4 * 3 + 2 = 32.
  std::uint8_t decoded[34];
  const std::optional<std::size_t> size =
      DecodeBase64Into(encoded.substr(1), decoded, Padding::kNone);
  if (!size || *size != header_.mac.size()) throw HeaderError("the MAC is not canonical base64");
  std::copy_n(decoded, header_.mac.size(), header_.mac.begin());
  state_ = State::kDone;
}

bool IsStanzaWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsVisible);
}

std::string HeaderMacInput(std::span<const Stanza> stanzas) {
  std::string text(kVersionLine);
  for (const Stanza& stanza : stanzas) {
    text.append(kStanzaPrefix).append(stanza.type);
    for (const std::string& arg : stanza.args) text.append(" ").append(arg);
    text.push_back('\n');
    const std::string body = EncodeBase64(stanza.body);
    // Running up to and including body.size() adds the empty last line that a body needs when its
    // length is a multiple of 64, an empty body included, so this text matches what the parser
    // reads.
    for (std::size_t at = 0; at <= body.size(); at += kColumns) {
      text.append(body.substr(at, kColumns)).push_back('\n');
    }
  }
  text.append(kMacPrefix);
  return text;
}

Mac HeaderMac(const FileKey& file_key, std::string_view mac_input) {
  // Derives the MAC key from the file key with an empty second argument and the label "header".
  const Key key = HkdfSha256(file_key, {}, "header");
  return HmacSha256(key, AsBytes(mac_input));
}

std::string EncodeHeader(std::string_view mac_input, const Mac& mac) {
  std::string text(mac_input);
  text.append(" ").append(EncodeBase64(mac)).push_back('\n');
  return text;
}

}  // namespace encdec::age
