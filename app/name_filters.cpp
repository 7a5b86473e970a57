/*
 * Turns a file dialog filter of alternating descriptions and patterns, separated by "|", into name
 * filters of the form "description (patterns)", and builds such filters for the files the formats
 * encrypted. NameFilters splits the text into pairs and drops a description's own trailing
 * pattern. It then rewrites each ";"-separated pattern through NamePattern, which
 * TrailingParenthesis supplies with the "(ITEM)" a "*.*." pattern takes over. The
 * EncryptedFilesFilter overloads produce text in the shape NameFilters reads.
 */
#include "app/name_filters.h"

#include <algorithm>

#include "text/codepage.h"

namespace encdec::app {

namespace {

// The text in the parentheses that end a description, or an empty text.
std::u16string_view TrailingParenthesis(std::u16string_view description) {
  if (!description.ends_with(u')')) return {};
  const std::size_t open = description.rfind(u'(');
  if (open == std::u16string_view::npos) return {};
  // The length leaves out both parentheses: "Tea (Tea)" has size 9 and open 4, so substr(5, 3)
  // gives "Tea".
  return description.substr(open + 1, description.size() - open - 2);
}

// One pattern as a name filter pattern. Name filters separate their patterns
// by spaces, so a space in a name is matched by "?".
std::u16string NamePattern(std::u16string_view pattern, std::u16string_view described_item) {
  std::u16string one(pattern);
  // With item "Tea", "*.*.ENCRYPTED" becomes "*" + "Tea" + ".ENCRYPTED", that is "*Tea.ENCRYPTED";
  // item "My Tea" gives "*My?Tea.ENCRYPTED".
  if (one.starts_with(u"*.*.") && !described_item.empty()) {
    std::u16string item(described_item);
    std::replace(item.begin(), item.end(), u' ', u'?');
    return u"*" + item + one.substr(3);
  }
  // Removing the two characters after the star makes "*.*" into "*" and "*.*.X" into "*.X", so
  // names without a dot match too.
  if (one.starts_with(u"*.*")) one.erase(1, 2);
  return one;
}

}  // namespace

std::vector<std::u16string> NameFilters(std::u16string_view filter) {
  std::vector<std::u16string> parts;
  // On the last part bar is npos, and substr stops at the end; an odd part left without a pattern
  // is skipped by the pair loop below.
  for (std::size_t start = 0;;) {
    const std::size_t bar = filter.find(u'|', start);
    parts.emplace_back(filter.substr(start, bar - start));
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
  std::vector<std::u16string> filters;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::u16string description = parts[i];
    const std::u16string& pattern = parts[i + 1];
    // "All (*.*)" with pattern "*.*" loses " (*.*)" here and ends as "All (*)".
    const std::u16string own = u" (" + pattern + u")";
    if (description.size() >= own.size() &&
        description.compare(description.size() - own.size(), own.size(), own) == 0) {
      description.resize(description.size() - own.size());
    }
    const std::u16string_view described_item = TrailingParenthesis(description);
    // "(ITEM)" marks the item for "*.*." patterns; the pattern names it then.
    const bool item_pattern = !described_item.empty() && pattern.starts_with(u"*.*.");
    std::u16string patterns;
    for (std::size_t start = 0;;) {
      const std::size_t semicolon = pattern.find(u';', start);
      const std::u16string one = NamePattern(
          std::u16string_view(pattern).substr(start, semicolon - start), described_item);
      if (!patterns.empty()) patterns += u' ';
      patterns += one;
      if (semicolon == std::u16string::npos) break;
      start = semicolon + 1;
    }
    if (item_pattern) {
      // Both parentheses go with the item, and the space before them is trimmed after: "Tea (Tea)"
      // becomes "Tea", so the result is "Tea (*Tea.ENCRYPTED)".
      description.resize(description.size() - described_item.size() - 2);
      while (description.ends_with(u' ')) description.pop_back();
    }
    filters.push_back(description + u" (" + patterns + u")");
  }
  return filters;
}

std::u16string EncryptedFilesFilter(const Algorithm& format) {
  const std::u16string item = Utf8ToUtf16(format.item);
  return item + u" (" + item + u")|" + Utf8ToUtf16(FileNamePattern(format));
}

std::u16string EncryptedFilesFilter() {
  std::vector<std::u16string> patterns;
  for (const Algorithm& format : Formats()) {
    const std::u16string pattern = Utf8ToUtf16(FileNamePattern(format));
    // Formats sharing a pattern list it once, in the order first seen.
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
      patterns.push_back(pattern);
    }
  }
  std::u16string filter = u"Encrypted files|";
  // Joined by ";", which NameFilters splits again into space-separated patterns.
  for (std::size_t i = 0; i < patterns.size(); ++i) filter += (i > 0 ? u";" : u"") + patterns[i];
  return filter;
}

}  // namespace encdec::app
