#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace encdec {

// What the judge makes of bytes that a stream cipher's decryption gave.
enum class Recognition {
  kRandomLooking,   // neither text nor a trusted type
  kTooShortToTell,  // text, but random bytes this short pass as text too often
  kRecognised,      // text or a trusted type
};

struct ContentVerdict {
  Recognition recognition = Recognition::kRandomLooking;
  std::string type;  // "text", "empty" or the MIME type libmagic gives, when it passes
  std::string kind;  // for a person: "text", "empty file", "PNG image", ...
};

// Text is recognised only when random bytes of its length pass the text rule
// with chance at most this.
inline constexpr double kTextChanceLimit = 0x1p-40;

// Tells decrypted bytes that look like a file from random-looking ones, so
// that a wrong key is called so. Uniformly random bytes are recognised with
// chance at most kTextChanceLimit + 2^-44 (under 2^-39.9): the text rule's
// bound, and that of the trusted types' signatures.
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
  // file is recognised as such: every password decrypts it to itself.
  ContentVerdict Judge(std::span<const std::uint8_t> bytes, bool truncated) const;

  // libmagic's MIME type for the bytes, unchecked.
  std::string MimeType(std::span<const std::uint8_t> bytes) const;

 private:
  struct Magic;
  std::unique_ptr<Magic> magic_;
};

}  // namespace encdec
