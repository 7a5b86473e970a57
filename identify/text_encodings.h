#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace encdec {

// Which characters a text rule lets through, once the bytes are decoded.
// Each group is as narrow as text in it keeps, since random bytes pass a
// narrow one far less often (see text_encodings.cpp for the ranges).
enum class Letters {
  kAlphabetic,  // Latin, Greek, Cyrillic, Hebrew, Arabic and their punctuation
  kCyrillic,    // the Russian, Ukrainian and Belarusian alphabets, ASCII and common signs
  kJapanese,    // kana and kanji, with the signs the East Asian code sets carry
  kChinese,     // hanzi and bopomofo, with those signs
  kKorean,      // Hangul, with those signs
  kEastAsian,   // all three (Korean text with Hanja among them)
};

// Text in one encoding: the bytes decode strictly (iconv, no invalid or
// unassigned sequence), to characters of one group of scripts, with at most
// one control character (below U+0020 but tab, line feed, form feed and
// carriage return, or U+007F) per 128 bytes. Each rule has its own bound on
// the chance that random bytes pass it.
struct TextRule {
  std::string_view iconv_name;  // as iconv_open names the encoding
  std::string_view label;       // for a person: "UTF-16LE", "Shift-JIS", ...
  Letters letters;
};

// The 18 rules the judge tries after UTF-8 and Windows-1252: UTF-16 in either
// byte order (with or without a byte-order mark) for each group of letters
// but Cyrillic, Shift-JIS, EUC-JP, GB 2312, GB 18030, Big5, EUC-KR, KOI8-R
// and Windows-1251.
const std::vector<TextRule>& LegacyTextRules();

// Whether the bytes pass the rule. A head cut from a longer file (truncated)
// may end inside a character.
bool PassesTextRule(const TextRule& rule, std::span<const std::uint8_t> bytes, bool truncated);

// An upper bound on the chance that n uniformly random bytes pass the rule,
// truncated or not. It counts, through iconv, the one- and two-byte sequences
// that decode to a character the rule lets through (or to a control), takes
// every longer sequence's continuations as passing, and sums over the ways n
// bytes split into such characters. Computed once per rule and length (the
// count takes milliseconds the first time).
double RandomRuleChance(const TextRule& rule, std::size_t n);

// A text rule is trusted at a length where random bytes pass it with chance
// at most this. The 18 fixed rules and those an encoding detector names take
// at most 19 x 2^-48 (under 2^-43.7) together, beside the 2^-40 of UTF-8 and
// Windows-1252.
inline constexpr double kRuleChanceLimit = 0x1p-48;

// The encoding iconv knows by that name as a rule for alphabetic text, for
// one a detector names; empty iconv_name when iconv does not know it or it
// shifts state with escapes.
TextRule DetectedTextRule(const std::string& iconv_name);
// A detected rule is trusted where random bytes pass it with chance at most
// this: the detector (uchardet) names fewer than 64 encodings, so whichever
// it names, its rules take at most 2^-48 together.
inline constexpr double kDetectedRuleChanceLimit = 0x1p-54;

}  // namespace encdec
