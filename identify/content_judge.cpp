#include "identify/content_judge.h"

#include <magic.h>
#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "error/error.h"
#include "identify/file_signatures.h"
#include "identify/plain_text.h"
#include "identify/text_encodings.h"

namespace encdec {

// A libmagic handle is not safe to share between threads: calls take turns.
struct ContentJudge::Magic {
  magic_t handle = nullptr;
  std::mutex mutex;
};

ContentJudge::ContentJudge() : magic_(std::make_unique<Magic>()) {
  // Text is judged by our own rule, so libmagic's text and encoding tests are
  // off; so is looking inside compressed data.
  magic_->handle = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_TEXT | MAGIC_NO_CHECK_ENCODING |
                              MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
  if (magic_->handle == nullptr || magic_load(magic_->handle, nullptr) != 0) {
    const std::string reason = magic_->handle && magic_error(magic_->handle)
                                   ? magic_error(magic_->handle)
                                   : "out of memory";
    if (magic_->handle) magic_close(magic_->handle);
    throw OwnError("Cannot load the file type database (" + reason +
                   "): install the package libmagic-mgc");
  }
}

ContentJudge::~ContentJudge() {
  magic_close(magic_->handle);
}

std::string ContentJudge::MimeType(std::span<const std::uint8_t> bytes) const {
  const std::lock_guard lock(magic_->mutex);
  const char* type = magic_buffer(magic_->handle, bytes.data(), bytes.size());
  return type ? type : "";
}

namespace {

// The signed type's structure, reading further into the plaintext while the
// head cannot decide: four times as far each time, up to kLongestJudgedHead.
Soundness StructureOf(const FileType& type, std::span<const std::uint8_t> bytes, bool truncated,
                      const ReadLongerHead& longer) {
  Soundness soundness = type.Structure(bytes, truncated);
  while (soundness == Soundness::kNeedsMore && truncated && longer &&
         bytes.size() < kLongestJudgedHead) {
    const LongerHead more =
        longer(std::min(kLongestJudgedHead, std::max<std::size_t>(bytes.size() * 4, 16384)));
    if (more.bytes.size() <= bytes.size()) break;
    bytes = more.bytes;
    truncated = more.truncated;
    soundness = type.Structure(bytes, truncated);
  }
  return soundness;
}

// Bytes other than tab, line feed, form feed and carriage return below 0x20,
// or 0x7F: an encoding a detector names keeps them as rare as text does.
bool FewControlBytes(std::span<const std::uint8_t> bytes) {
  const auto controls = std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') || b == 0x7F;
  });
  return static_cast<std::size_t>(controls) <= bytes.size() / 128;
}

// The encoding uchardet names for the bytes, in upper case; empty when it
// names none.
std::string DetectedEncoding(std::span<const std::uint8_t> bytes) {
  uchardet_t detector = uchardet_new();
  if (detector == nullptr) return {};
  std::string name;
  if (uchardet_handle_data(detector, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
      0) {
    uchardet_data_end(detector);
    const char* charset = uchardet_get_charset(detector);
    name = charset ? charset : "";
  }
  uchardet_delete(detector);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

enum class TextFound { kNone, kTooShort, kText };

TextFound ByRule(const TextRule& rule, double limit, std::span<const std::uint8_t> bytes,
                 bool truncated, double& chance) {
  if (rule.iconv_name.empty() || !PassesTextRule(rule, bytes, truncated)) return TextFound::kNone;
  chance = RandomRuleChance(rule, bytes.size());
  return chance <= limit ? TextFound::kText : TextFound::kTooShort;
}

// Whether the detector's name for an encoding is the rule's: iconv's and
// uchardet's names differ for a few.
bool SameEncoding(const TextRule& rule, std::string_view detected) {
  static const std::pair<std::string_view, std::string_view> kAliases[] = {
      {"SHIFT_JIS", "CP932"}, {"WINDOWS-1251", "CP1251"}, {"GB18030", "GB2312"}, {"UHC", "EUC-KR"}};
  if (rule.iconv_name == detected) return true;
  return std::any_of(std::begin(kAliases), std::end(kAliases), [&](const auto& alias) {
    return alias.first == detected && alias.second == rule.iconv_name;
  });
}

ContentVerdict TextVerdict(std::span<const std::uint8_t> bytes, bool truncated) {
  bool too_short = false;
  double least_chance = 1.0;  // of the rules a too short text passed
  if (LooksLikeText(bytes, truncated)) {
    least_chance = RandomTextChance(bytes.size());
    if (least_chance <= kTextChanceLimit) return {Recognition::kRecognised, "text", "text"};
    too_short = true;
  }
  const auto found = [&](const TextRule& rule, double limit) {
    double chance = 1.0;
    const TextFound text = ByRule(rule, limit, bytes, truncated, chance);
    if (text == TextFound::kTooShort) {
      too_short = true;
      least_chance = std::min(least_chance, chance);
    }
    return text == TextFound::kText;
  };
  const auto verdict = [](std::string_view label) {
    return ContentVerdict{Recognition::kRecognised, "text", "text (" + std::string(label) + ")"};
  };
  // Several codes share byte ranges (EUC-JP, GB 2312 and EUC-KR all pair
  // bytes A1..FE): the one the detector names is tried first, so that the
  // text is named in its own.
  const std::string detected = FewControlBytes(bytes) ? DetectedEncoding(bytes) : std::string();
  std::vector<const TextRule*> rules;
  for (const TextRule& rule : LegacyTextRules()) {
    if (SameEncoding(rule, detected)) rules.push_back(&rule);
  }
  const bool fixed = !rules.empty();
  for (const TextRule& rule : LegacyTextRules()) {
    if (!SameEncoding(rule, detected)) rules.push_back(&rule);
  }
  for (const TextRule* rule : rules) {
    if (found(*rule, kRuleChanceLimit)) return verdict(rule->label);
  }
  if (!detected.empty() && !fixed && found(DetectedTextRule(detected), kDetectedRuleChanceLimit)) {
    return verdict(detected);
  }
  if (too_short) return {Recognition::kTooShortToTell, "text", "text", least_chance};
  return {};
}

}  // namespace

ContentVerdict ContentJudge::Judge(std::span<const std::uint8_t> bytes, bool truncated,
                                   const ReadLongerHead& longer) const {
  if (bytes.empty() && !truncated) return {Recognition::kRecognised, "empty", "empty file"};
  // Signatures first: they are cheap, and random bytes almost never reach
  // libmagic, which takes a fraction of a millisecond.
  for (const FileType& type : TrustedFileTypes()) {
    if (!type.Signed(bytes) || StructureOf(type, bytes, truncated, longer) != Soundness::kSound) {
      continue;
    }
    std::string mime = MimeType(bytes);
    if (type.HasMimeType(mime)) {
      return {Recognition::kRecognised, std::move(mime), std::string(type.name)};
    }
  }
  return TextVerdict(bytes, truncated);
}

}  // namespace encdec
