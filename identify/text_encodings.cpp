#include "identify/text_encodings.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>

namespace encdec {
namespace {

struct Range {
  char32_t first, last;
};

// Characters every group lets through: ASCII text and the signs text in
// any script uses (no-break space, section, copyright, guillemets, degree,
// middle dot, dashes, quotes, bullets, ellipsis, per mille, reference mark,
// euro, numero, trade mark).
constexpr Range kCommon[] = {{0x20, 0x7E},     {0xA0, 0xA0},     {0xA7, 0xA7},     {0xA9, 0xA9},
                             {0xAB, 0xAB},     {0xB0, 0xB0},     {0xB7, 0xB7},     {0xBB, 0xBB},
                             {0x2010, 0x2027}, {0x2030, 0x2030}, {0x2039, 0x203B}, {0x20AC, 0x20AC},
                             {0x2116, 0x2116}, {0x2122, 0x2122}};
// Latin with Latin-1's signs, Greek, Cyrillic, Hebrew, Arabic; punctuation,
// currency, letter-like and number forms, arrows, mathematical operators.
constexpr Range kAlphabetic[] = {
    {0xA1, 0xFF},     {0x0100, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x0590, 0x05FF},
    {0x0600, 0x06FF}, {0x1E00, 0x1EFF}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x22FF}};
// The Russian, Ukrainian and Belarusian alphabets.
constexpr Range kCyrillic[] = {
    {0x0401, 0x0401}, {0x0404, 0x0404}, {0x0406, 0x0407}, {0x040E, 0x040E}, {0x0410, 0x044F},
    {0x0451, 0x0451}, {0x0454, 0x0454}, {0x0456, 0x0457}, {0x045E, 0x045E}, {0x0490, 0x0491}};
// What the East Asian code sets carry beside their scripts: Greek and
// Russian letters, punctuation, arrows, mathematical operators, enclosed
// numbers, box drawing, shapes and signs, CJK punctuation, full-width forms.
#define ENCDEC_EAST_ASIAN_SIGNS                                                             \
  {0x0391, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451}, {0x2000, 0x206F}, \
      {0x2190, 0x22FF}, {0x2460, 0x26FF}, {0x3000, 0x303F}, {0xFF01, 0xFF60}, {             \
    0xFFE0, 0xFFEE                                                                          \
  }
constexpr Range kJapanese[] = {
    ENCDEC_EAST_ASIAN_SIGNS, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}};
constexpr Range kChinese[] = {ENCDEC_EAST_ASIAN_SIGNS, {0x3100, 0x312F}, {0x3400, 0x4DBF},
                              {0x4E00, 0x9FFF},        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}};
constexpr Range kKorean[] = {
    ENCDEC_EAST_ASIAN_SIGNS, {0x3130, 0x318F}, {0x3200, 0x327F}, {0xAC00, 0xD7A3}};
// All three, Hanja with Hangul among them; not the half-width katakana and
// Hangul (FF61..FFDC), which random bytes of single-byte codes hit too easily.
constexpr Range kEastAsian[] = {ENCDEC_EAST_ASIAN_SIGNS, {0x3040, 0x30FF}, {0x3100, 0x318F},
                                {0x3200, 0x33FF},        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
                                {0xAC00, 0xD7A3},        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}};
#undef ENCDEC_EAST_ASIAN_SIGNS

std::span<const Range> RangesOf(Letters letters) {
  switch (letters) {
    case Letters::kAlphabetic:
      return kAlphabetic;
    case Letters::kCyrillic:
      return kCyrillic;
    case Letters::kJapanese:
      return kJapanese;
    case Letters::kChinese:
      return kChinese;
    case Letters::kKorean:
      return kKorean;
    case Letters::kEastAsian:
      break;
  }
  return kEastAsian;
}

bool InRanges(char32_t c, std::span<const Range> ranges) {
  for (const Range& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

constexpr char32_t kByteOrderMark = 0xFEFF;

bool IsWhitespace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsControl(char32_t c) {
  return (c < 0x20 && !IsWhitespace(c)) || c == 0x7F;
}

// Whether the rule lets the character through (a byte-order mark: anywhere,
// for the bound; the decoder takes it only first).
bool LetThrough(Letters letters, char32_t c) {
  if (IsWhitespace(c) || c == kByteOrderMark || InRanges(c, kCommon)) return true;
  return InRanges(c, RangesOf(letters));
}

// One iconv converter to UTF-32LE per encoding and thread: a converter is
// not safe to share, and opening one each time costs more than the judging.
class Converters {
 public:
  ~Converters() {
    for (auto& [name, cd] : open_) {
      if (cd != Invalid()) iconv_close(cd);
    }
  }
  iconv_t For(std::string_view name) {
    auto found = open_.find(name);
    if (found == open_.end()) {
      found =
          open_.emplace(std::string(name), iconv_open("UTF-32LE", std::string(name).c_str())).first;
    }
    if (found->second != Invalid()) iconv(found->second, nullptr, nullptr, nullptr, nullptr);
    return found->second;
  }
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  std::map<std::string, iconv_t, std::less<>> open_;
};

iconv_t ConverterFor(std::string_view name) {
  thread_local Converters converters;
  return converters.For(name);
}

enum class Decoded { kComplete, kIncomplete, kInvalid };

// Decodes bytes a piece at a time, handing each character to take, which
// returns false to stop; kIncomplete when the bytes end inside a character.
template <typename Take>
Decoded DecodeEach(iconv_t cd, std::span<const std::uint8_t> bytes, Take take) {
  char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
  std::size_t in_left = bytes.size();
  std::array<std::uint8_t, 256> out{};  // small: random bytes fail within a few characters
  while (in_left > 0) {
    char* out_at = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size();
    const std::size_t result = iconv(cd, &in, &in_left, &out_at, &out_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    for (std::size_t i = 0; i + 4 <= out.size() - out_left; i += 4) {
      const char32_t c = out[i] | (out[i + 1] << 8) | (out[i + 2] << 16) |
                         (static_cast<char32_t>(out[i + 3]) << 24);
      if (!take(c)) return Decoded::kInvalid;
    }
    if (error == EINVAL) return Decoded::kIncomplete;
    if (error != 0 && error != E2BIG) return Decoded::kInvalid;
  }
  return Decoded::kComplete;
}

// The chance masses the bound sums over, by sequence length 1 .. 4: of
// sequences that decode to one character the rule lets through, and to one
// control character.
struct SequenceMasses {
  std::array<double, 5> passing{}, control{};
};

// What one byte sequence decodes to, as a whole: whether all its characters
// (one, or a few for a sequence some codes spell as several) pass, and
// whether one of them is a control.
struct OneSequence {
  Decoded decoded = Decoded::kInvalid;
  bool passing = true, control = false;
  bool silent = false;  // taken whole, but no character yet (held to combine with the next)
};

OneSequence DecodeOne(const TextRule& rule, iconv_t cd, std::span<const std::uint8_t> bytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  OneSequence one;
  int characters = 0;
  one.decoded = DecodeEach(cd, bytes, [&](char32_t c) {
    ++characters;
    one.control |= IsControl(c);
    one.passing &= IsControl(c) || LetThrough(rule.letters, c);
    return true;
  });
  one.silent = one.decoded == Decoded::kComplete && characters == 0;
  return one;
}

void Count(const OneSequence& one, std::size_t length, SequenceMasses& masses) {
  const double mass = std::pow(256.0, -static_cast<double>(length));
  if (!one.passing) return;
  if (one.control) {
    masses.control[length] += mass;
  } else {
    masses.passing[length] += mass;
  }
}

// Walks the sequences: every one- and two-byte one, and the three-byte
// extensions of two-byte prefixes that are still incomplete; whatever is
// still incomplete after three bytes counts as a passing four-byte character
// with all its continuations.
SequenceMasses CountSequences(const TextRule& rule) {
  // Where the count cannot be made, the bound is 1: the rule is never trusted.
  SequenceMasses untrusted;
  untrusted.passing[1] = 1;
  SequenceMasses masses;
  const iconv_t cd = ConverterFor(rule.iconv_name);
  if (cd == Converters::Invalid()) return untrusted;
  std::vector<std::uint8_t> prefix;
  std::vector<std::vector<std::uint8_t>> incomplete{{}};
  for (std::size_t length = 1; length <= 3; ++length) {
    std::vector<std::vector<std::uint8_t>> longer;
    for (const auto& start : incomplete) {
      for (int b = 0; b < 256; ++b) {
        prefix = start;
        prefix.push_back(static_cast<std::uint8_t>(b));
        const OneSequence one = DecodeOne(rule, cd, prefix);
        // A code that holds a character back to combine it with the next
        // (Windows-1258, TCVN) does not split into characters one by one.
        if (one.silent) return untrusted;
        if (one.decoded == Decoded::kComplete) Count(one, length, masses);
        if (one.decoded == Decoded::kIncomplete) longer.push_back(prefix);
      }
    }
    incomplete = std::move(longer);
  }
  masses.passing[4] += static_cast<double>(incomplete.size()) * 0x1p-24;
  return masses;
}

// The chance that n random bytes split into passing characters with at most
// n / 128 controls, possibly ending inside one more character: P[i][k], the
// chance that the first i bytes split so with k controls, summed over the
// lengths of the last character.
double SplitChance(const SequenceMasses& masses, std::size_t n) {
  const std::size_t limit = n / 128;
  std::vector<std::vector<double>> p(n + 1, std::vector<double>(limit + 1, 0));
  p[0][0] = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t k = 0; k <= limit; ++k) {
      double sum = 0;
      for (std::size_t length = 1; length <= 4 && length <= i; ++length) {
        sum += masses.passing[length] * p[i - length][k];
        if (k > 0) sum += masses.control[length] * p[i - length][k - 1];
      }
      p[i][k] = sum;
    }
  }
  // A cut character is a prefix of a longer sequence than any passing one.
  std::size_t longest = 1;
  for (std::size_t length = 1; length <= 4; ++length) {
    if (masses.passing[length] > 0 || masses.control[length] > 0) longest = length;
  }
  double chance = 0;
  for (std::size_t cut = 0; cut < longest && cut <= n; ++cut) {
    chance += std::accumulate(p[n - cut].begin(), p[n - cut].end(), 0.0);
  }
  return std::min(1.0, chance);
}

}  // namespace

const std::vector<TextRule>& LegacyTextRules() {
  static const std::vector<TextRule> rules = [] {
    std::vector<TextRule> all;
    for (const Letters letters : {Letters::kAlphabetic, Letters::kJapanese, Letters::kChinese,
                                  Letters::kKorean, Letters::kEastAsian}) {
      all.push_back({"UTF-16LE", "UTF-16LE", letters});
      all.push_back({"UTF-16BE", "UTF-16BE", letters});
    }
    all.insert(all.end(), {{"CP932", "Shift-JIS", Letters::kJapanese},
                           {"EUC-JP", "EUC-JP", Letters::kJapanese},
                           {"GB2312", "GB 2312", Letters::kChinese},
                           {"GB18030", "GB 18030", Letters::kChinese},
                           {"BIG5", "Big5", Letters::kChinese},
                           {"EUC-KR", "EUC-KR", Letters::kEastAsian},
                           {"KOI8-R", "KOI8-R", Letters::kCyrillic},
                           {"CP1251", "Windows-1251", Letters::kCyrillic}});
    return all;
  }();
  return rules;
}

bool PassesTextRule(const TextRule& rule, std::span<const std::uint8_t> bytes, bool truncated) {
  if (bytes.empty()) return false;
  const iconv_t cd = ConverterFor(rule.iconv_name);
  if (cd == Converters::Invalid()) return false;
  const std::size_t control_limit = bytes.size() / 128;
  std::size_t controls = 0;
  bool first = true;
  const Decoded decoded = DecodeEach(cd, bytes, [&](char32_t c) {
    const bool was_first = std::exchange(first, false);
    if (c == kByteOrderMark) return was_first;
    if (IsControl(c)) return ++controls <= control_limit;
    return LetThrough(rule.letters, c);
  });
  return decoded == Decoded::kComplete || (decoded == Decoded::kIncomplete && truncated);
}

double RandomRuleChance(const TextRule& rule, std::size_t n) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, Letters>, SequenceMasses> masses;
  static std::map<std::tuple<std::string, Letters, std::size_t>, double> known;
  const std::lock_guard lock(mutex);
  const std::string name(rule.iconv_name);
  const auto found = known.find({name, rule.letters, n});
  if (found != known.end()) return found->second;
  auto counted = masses.find({name, rule.letters});
  if (counted == masses.end()) {
    counted = masses.emplace(std::pair(name, rule.letters), CountSequences(rule)).first;
  }
  const double chance = SplitChance(counted->second, n);
  known.emplace(std::tuple(name, rule.letters, n), chance);
  return chance;
}

TextRule DetectedTextRule(const std::string& iconv_name) {
  // Names live as long as the program: rules hold views of them.
  static std::mutex mutex;
  static std::set<std::string> names;
  // Codes that shift state with escapes (ISO-2022, UTF-7, HZ) spell no
  // character in some sequences, which the bound does not count; UTF-16 and
  // UTF-32 have rules of their own or none.
  for (const char* refused : {"2022", "UTF-7", "HZ", "UTF-16", "UTF-32", "UCS"}) {
    if (iconv_name.find(refused) != std::string::npos) return {};
  }
  const iconv_t cd = ConverterFor(iconv_name);
  if (cd == Converters::Invalid()) return {};
  const std::lock_guard lock(mutex);
  const std::string& kept = *names.insert(iconv_name).first;
  return {kept, kept, Letters::kAlphabetic};
}

}  // namespace encdec
