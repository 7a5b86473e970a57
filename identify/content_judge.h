#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace encdec {

// What the judge makes of bytes that a stream cipher's decryption gave.
enum class Recognition {
  kRandomLooking,   // neither text nor a trusted type
  kTooShortToTell,  // text, but random bytes this short pass as text too often
  kRecognised,      // text or a trusted type
};

// How messages and reports name a text too short to judge.
inline constexpr std::string_view kTooShortToJudge = "too short to judge";

struct ContentVerdict {
  Recognition recognition = Recognition::kRandomLooking;
  std::string type;  // "text", "empty" or the MIME type libmagic gives, when it passes
  std::string kind;  // for a person: "text", "text (Shift-JIS)", "empty file", "PNG image", ...
  // For a text too short to judge: the chance that random bytes of its length
  // pass the strictest text rule it passed. Of several passwords' results, the
  // one with the smallest chance is the likeliest text.
  double chance = 1.0;
};

// Text in UTF-8 or Windows-1252 is recognised only when random bytes of its
// length pass that rule with chance at most this; text in another encoding
// has a stricter limit of its own (identify/text_encodings.h).
inline constexpr double kTextChanceLimit = 0x1p-40;

// More of the same plaintext from its start, for a structure check the head
// cannot decide: at most length bytes (the span stays valid until the next
// call), and whether the file goes on past them.
struct LongerHead {
  std::span<const std::uint8_t> bytes;
  bool truncated = false;
};
using ReadLongerHead = std::function<LongerHead(std::size_t length)>;
// How far into a file the judge reads at most: room for a Zstandard frame's
// first compressed block after a few raw ones (128 KiB each at most), or a
// JPEG's Exif segments (64 KiB each at most).
inline constexpr std::size_t kLongestJudgedHead = 1 << 20;

// Tells decrypted bytes that look like a file from random-looking ones, so
// that a wrong key is called so. Uniformly random bytes are recognised with
// chance at most 2^-40 + 19 x 2^-48 + 2^-44 (under 2^-39.8): the bounds of the
// UTF-8 and Windows-1252 text rule, of the other encodings' rules, and of the
// trusted types' signatures with their structure checks.
//
// Text in other encodings is decoded strictly through iconv: UTF-16, the
// common East Asian and Cyrillic codes, and whatever uchardet (Debian
// libuchardet-dev) names for bytes that are not recognised otherwise.
//
// File types come from libmagic (Debian libmagic-dev, with its database in
// libmagic-mgc): it knows hundreds of formats in depth, which no table of
// ours could match. Its weaker tests also fire on random bytes (about one
// buffer in a hundred: DOS executables, MPEG audio, ...), so a type counts
// only when libmagic names one of the trusted types and the bytes carry that
// type's signature too. The database is loaded once, in the constructor;
// Judge may be called from several threads.
class ContentJudge {
 public:
  // Raises an error saying what to install when the database cannot be loaded.
  ContentJudge();
  ~ContentJudge();
  ContentJudge(const ContentJudge&) = delete;
  ContentJudge& operator=(const ContentJudge&) = delete;

  // bytes is the whole decrypted file, or its head when truncated. An empty
  // file is recognised as such: every password decrypts it to itself. When
  // a signed type's structure runs past the head, longer (when given) reads
  // more of the plaintext, up to kLongestJudgedHead bytes.
  ContentVerdict Judge(std::span<const std::uint8_t> bytes, bool truncated,
                       const ReadLongerHead& longer = {}) const;

  // libmagic's MIME type for the bytes, unchecked.
  std::string MimeType(std::span<const std::uint8_t> bytes) const;

 private:
  struct Magic;
  std::unique_ptr<Magic> magic_;
};

}  // namespace encdec
