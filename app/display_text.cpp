/*
 * Maps text to a shown form of the same length, with each control character replaced by a visible
 * symbol, and maps an edit of that shown form back onto the exact text. ShownChar decides a single
 * character, and the two form functions apply it across a string. ApplyEdit finds the changed span
 * by comparing the shown text before and after the edit.
 */
#include "app/display_text.h"

#include <algorithm>

namespace encdec::app {

namespace {

constexpr char16_t kBox = 0x25AF;  // ▯

}  // namespace

char16_t ShownChar(char16_t ch, ControlSymbols symbols) noexcept {
  const bool pictures = symbols == ControlSymbols::kPictures;
  // Example: code 0x09 becomes U+2409 with kPictures, and the box with kBoxes.
  if (ch < 0x20) return pictures ? static_cast<char16_t>(0x2400 + ch) : kBox;  // ␀ .. ␟
  if (ch == 0x7F) return pictures ? char16_t{0x2421} : kBox;                   // ␡
  if (ch >= 0x80 && ch < 0xA0) return kBox;
  return ch;
}

std::u16string ShownForm(std::u16string_view text, ControlSymbols symbols) {
  std::u16string shown(text);
  std::transform(shown.begin(), shown.end(), shown.begin(),
                 [symbols](char16_t ch) { return ShownChar(ch, symbols); });
  return shown;
}

std::u16string ShownLinesForm(std::u16string_view text, ControlSymbols symbols) {
  std::u16string shown(text);
  std::transform(shown.begin(), shown.end(), shown.begin(), [symbols](char16_t ch) {
    if (ch == u'\n' || ch == u'\t') return ch;
    // These four are boxed in both modes and never get a picture.
    if (ch == 0x2028 || ch == 0x2029 || ch == 0xFDD0 || ch == 0xFDD1) return kBox;
    return ShownChar(ch, symbols);
  });
  return shown;
}

std::u16string ApplyEdit(std::u16string_view exact, std::u16string_view before_shown,
                         std::u16string_view after_shown, int cursor) {
  const std::size_t before_len = before_shown.size();
  const std::size_t after_len = after_shown.size();
  // An edit leaves the cursor at the end of what it inserted: the text after
  // the cursor is kept from before. Without that (undo, for one) the span is
  // the shortest one that explains the change.
  std::size_t suffix = 0;
  // Example: before "ab", after "aXb", cursor 2. The tail "b" after the cursor matches the end of
  // before, so suffix is 1, prefix is 1, and the result is exact[0] + "X" + exact[1].
  if (cursor >= 0 && static_cast<std::size_t>(cursor) <= after_len &&
      after_len - cursor <= before_len &&
      after_shown.substr(cursor) == before_shown.substr(before_len - (after_len - cursor))) {
    suffix = after_len - cursor;
  } else {
    while (suffix < before_len && suffix < after_len &&
           before_shown[before_len - 1 - suffix] == after_shown[after_len - 1 - suffix]) {
      ++suffix;
    }
  }
  std::size_t prefix = 0;
  // Capping the prefix at what the suffix leaves keeps the two spans from overlapping, so a
  // repeated character is not counted twice.
  const std::size_t prefix_limit = std::min(before_len, after_len) - suffix;
  while (prefix < prefix_limit && before_shown[prefix] == after_shown[prefix]) ++prefix;

  // The unchanged ends come from exact, so a control character outside the edit keeps its true
  // value rather than its symbol.
  std::u16string result(exact.substr(0, prefix));
  result += after_shown.substr(prefix, after_len - suffix - prefix);
  result += exact.substr(before_len - suffix);
  return result;
}

}  // namespace encdec::app
