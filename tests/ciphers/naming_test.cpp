/*
 * Checks the names given to encrypted and decrypted files, and how an encrypted name maps back to
 * its algorithm. It also checks the registry's seven algorithms: their order, their traits, and
 * how typed names match them. Item dereferences FindAlgorithm's result, so it is only given
 * registered names.
 */
#include "ciphers/naming.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ciphers/registry.h"

namespace encdec {
namespace {

namespace fs = std::filesystem;

const Algorithm& Item(std::string_view item) {
  return *FindAlgorithm(item);
}

TEST(FileNames, AppendTheItemTextOrDecrypted) {
  // The item text goes straight after the whole name, extension included and with no separator,
  // followed by .ENCRYPTED.
  EXPECT_EQ(EncryptedName("/d/report.doc", Item("Tea")), fs::path("/d/report.docTea.ENCRYPTED"));
  EXPECT_EQ(EncryptedName("/d/report.doc", Item("Crypto API")),
            fs::path("/d/report.docCrypto API.ENCRYPTED"));
  EXPECT_EQ(EncryptedName("notes", Item("SkipJack")), fs::path("notesSkipJack.ENCRYPTED"));
  // Decrypting only appends .DECRYPTED; nothing is stripped.
  EXPECT_EQ(DecryptedName("/d/report.docTea.ENCRYPTED"),
            fs::path("/d/report.docTea.ENCRYPTED.DECRYPTED"));
}

TEST(FileNames, TellTheAlgorithmOfAnEncryptedName) {
  for (const Algorithm& a : Algorithms()) {
    EXPECT_EQ(AlgorithmFromName(EncryptedName("/d/report.doc", a)), &a) << a.item;
  }
  EXPECT_EQ(AlgorithmFromName("/d/report.doc"), nullptr);
  // Once .DECRYPTED follows, the name no longer maps to an algorithm.
  EXPECT_EQ(AlgorithmFromName("/d/report.docTea.ENCRYPTED.DECRYPTED"), nullptr);
}

TEST(Registry, ListsTheSevenItemsInTheWindowsOrderWithTheirTraits) {
  std::string items;
  for (const Algorithm& a : Algorithms()) {
    items += std::string(a.item) + (a.IsBlockContainer() ? " block" : " stream") +
             (a.reports_progress ? " progress" : "") + "; ";
    ASSERT_NE(a.create, nullptr);
    // A block container must need the input size before streaming; a stream cipher must not.
    EXPECT_EQ(a.create()->StreamNeedsInputSize(), a.IsBlockContainer()) << a.item;
  }
  EXPECT_EQ(items,
            "BlowFish block progress; Crypto API stream; DES block progress; Gost block progress; "
            "RC4 stream progress; SkipJack block progress; Tea block progress; ");
}

TEST(Registry, MatchesTypedNamesWithoutCaseOrSpaces) {
  EXPECT_EQ(MatchAlgorithm("cryptoapi"), FindAlgorithm("Crypto API"));
  EXPECT_EQ(MatchAlgorithm(" T E A "), FindAlgorithm("Tea"));
  EXPECT_EQ(MatchAlgorithm("BLOWFISH"), FindAlgorithm("BlowFish"));
  EXPECT_EQ(MatchAlgorithm("twofish"), nullptr);
  EXPECT_EQ(AlgorithmList(), "BlowFish, Crypto API, DES, Gost, RC4, SkipJack, Tea");
}

}  // namespace
}  // namespace encdec
