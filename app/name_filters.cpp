#include "app/name_filters.h"

namespace encdec::app {

std::vector<std::u16string> NameFilters(std::u16string_view filter) {
  std::vector<std::u16string> parts;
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
    const std::u16string own = u" (" + pattern + u")";
    if (description.size() >= own.size() &&
        description.compare(description.size() - own.size(), own.size(), own) == 0) {
      description.resize(description.size() - own.size());
    }
    std::u16string patterns;
    for (std::size_t start = 0;;) {
      const std::size_t semicolon = pattern.find(u';', start);
      std::u16string one = pattern.substr(start, semicolon - start);
      if (one.starts_with(u"*.*")) one.erase(1, 2);
      if (!patterns.empty()) patterns += u' ';
      patterns += one;
      if (semicolon == std::u16string::npos) break;
      start = semicolon + 1;
    }
    filters.push_back(description + u" (" + patterns + u")");
  }
  return filters;
}

}  // namespace encdec::app
