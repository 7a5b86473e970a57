#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/bytes.h"
#include "formats/age/format/file_key.h"

namespace encdec::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
inline constexpr std::string_view kVersionPrefix = "age-encryption.org/";
// A header holds a stanza per recipient: some 100 bytes for an X25519 one,
// some 1.6 KB for a post-quantum one. 16 MiB is some 170,000 X25519 or
// 10,000 post-quantum recipients, far beyond any real use, and is held in
// memory while the header is read. A larger header is refused on reading
// rather than buffered without bound, and so is never written.
inline constexpr std::size_t kMaxHeaderSize = std::size_t{16} << 20;

// One recipient stanza: its type (the first argument), the other arguments,
// and the decoded body.
struct Stanza {
  std::string type;
  std::vector<std::string> args;
  Bytes body;
};

struct Header {
  std::vector<Stanza> stanzas;
  // The header text the MAC covers: everything up to and including "---".
  std::string mac_input;
  Mac mac{};
};

// Reads a header from bytes that arrive in pieces, line by line, rejecting
// anything that is not exactly the canonical encoding.
class HeaderParser {
 public:
  // Takes bytes up to the end of the header; returns how many it took. Throws
  // Error on a malformed header.
  std::size_t Consume(std::span<const std::uint8_t> input);
  bool Complete() const { return state_ == State::kDone; }
  // What the header holds; only once Complete().
  Header& Result() { return header_; }

 private:
  enum class State { kVersion, kStanzaOrMac, kBody, kDone };
  void ParseLine(std::string_view line);
  void ParseArgumentLine(std::string_view line);
  void ParseBodyLine(std::string_view line);
  void ParseMacLine(std::string_view line);

  State state_ = State::kVersion;
  std::string line_;
  std::string body_text_;
  std::size_t size_ = 0;
  Header header_;
};

// Whether text may be a stanza's type or argument: not empty, visible ASCII
// only (33 to 126), as the header's grammar wants.
bool IsStanzaWord(std::string_view text);

// The header text of stanzas up to and including "---", which the MAC covers.
std::string HeaderMacInput(std::span<const Stanza> stanzas);
// The MAC of that text under the file key.
Mac HeaderMac(const FileKey& file_key, std::string_view mac_input);
// The whole header: mac_input, a space, the MAC in base64, a line feed.
std::string EncodeHeader(std::string_view mac_input, const Mac& mac);

}  // namespace encdec::age
