#include "app/name_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace encdec::app {
namespace {

TEST(NameFilters, TranslatesDescriptionPatternPairs) {
  const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> cases = {
      {u"All files (*.*)|*.*", {u"All files (*)"}},
      {u"Tea (Tea)|*.*.ENCRYPTED", {u"Tea (Tea) (*.ENCRYPTED)"}},
      {u"Crypto API (Crypto API)|*.*.ENCRYPTED", {u"Crypto API (Crypto API) (*.ENCRYPTED)"}},
      {u"Texts|*.txt;*.doc|All files (*.*)|*.*", {u"Texts (*.txt *.doc)", u"All files (*)"}},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(NameFilters(filter), expected);
  }
}

}  // namespace
}  // namespace encdec::app
