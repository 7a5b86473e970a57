#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace encdec::app {

// QString is UTF-16 like the window's texts: both convert unit for unit, so
// no character (code 0 included) is lost on the way.
inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The characters of a QString where they lie, without a copy: valid while
// the string lives unchanged.
inline std::u16string_view ToU16View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

inline std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

}  // namespace encdec::app
