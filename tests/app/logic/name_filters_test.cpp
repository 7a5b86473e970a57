/*
 * Checks how a filter string of description and pattern pairs, split by '|', becomes the list of
 * name filters Qt's file dialog takes. It also checks which filter string the decrypt dialog
 * builds for one algorithm, for age, or for every algorithm at once. Each case compares the whole
 * list returned, so both order and count matter.
 */
#include "app/name_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace encdec::app {
namespace {

TEST(NameFilters, TranslatesDescriptionPatternPairs) {
  // Each pair is one filter string and the name filters it must give. A '*.*.ENCRYPTED' pattern
  // takes the item's name in parentheses between the wildcard and the ending, as the expected
  // '*Tea.ENCRYPTED' shows.
  const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> cases = {
      {u"All files (*.*)|*.*", {u"All files (*)"}},
      // The files of one algorithm, not every algorithm's; a space is "?".
      {u"Tea (Tea)|*.*.ENCRYPTED|All files (*)|*", {u"Tea (*Tea.ENCRYPTED)", u"All files (*)"}},
      {u"Files encrypted with Crypto API (Crypto API)|*.*.ENCRYPTED",
       {u"Files encrypted with Crypto API (*Crypto?API.ENCRYPTED)"}},
      {u"Texts|*.txt;*.doc|All files (*.*)|*.*", {u"Texts (*.txt *.doc)", u"All files (*)"}},
      {u"age (age)|*.age", {u"age (age) (*.age)"}},
      // Every algorithm's files, by their endings alone.
      {u"Encrypted files|*.*.ENCRYPTED;*.age", {u"Encrypted files (*.ENCRYPTED *.age)"}},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(NameFilters(filter), expected);
  }
}

TEST(NameFilters, TheDecryptDialogFilterNamesTheItemAndItsEnding) {
  EXPECT_EQ(EncryptedFilesFilter(*FindAlgorithm("Tea")), u"Tea (Tea)|*.*.ENCRYPTED");
  EXPECT_EQ(EncryptedFilesFilter(*FindAlgorithm("Crypto API")),
            u"Crypto API (Crypto API)|*.*.ENCRYPTED");
  EXPECT_EQ(EncryptedFilesFilter(AgeFormat()), u"age (age)|*.age");
  // With no item given, one pair covers every ending at once: the algorithms' ENCRYPTED files and
  // age's.
  EXPECT_EQ(EncryptedFilesFilter(), u"Encrypted files|*.*.ENCRYPTED;*.age");
}

}  // namespace
}  // namespace encdec::app
