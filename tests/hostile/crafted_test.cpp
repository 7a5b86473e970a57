#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ciphers/registry.h"
#include "testing/containers.h"
#include "text/password.h"

namespace encdec::testing {
namespace {

// The crafted containers are what the ciphers themselves make: with a size
// descriptor in range they decrypt to their data, and they equal the output
// of the container encryption given the same random words.
TEST(CraftedContainers, MatchTheCiphersOwnContainers) {
  for (const std::string& item : BlockCipherItems()) {
    SCOPED_TRACE(item);
    const Bytes stored = Seal(item, PlainContainer(24, 9), u"right");
    Bytes opened = stored;
    FindAlgorithm(item)->create()->DecryptByte(opened, PasswordBytes(u"right"));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "abcdefghi");

    Bytes plain = PlainContainer(24, 9);
    std::fill(plain.begin() + 21, plain.end(), 0);  // the zero fill
    EXPECT_EQ(Seal(item, plain, u"right"),
              EncryptWithRandomWords(item, opened, u"right", 0x12345678, 0x0BADCAFE));
  }
}

}  // namespace
}  // namespace encdec::testing
