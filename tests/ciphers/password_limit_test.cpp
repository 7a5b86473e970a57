#include <gtest/gtest.h>

#include <string>

#include "ciphers/registry.h"
#include "error/error.h"
#include "text/password.h"

namespace encdec {
namespace {

// Whether the algorithm's new object, keyed with password, gives plain back.
bool Opens(const Algorithm& algorithm, const Bytes& sealed, std::u16string_view password,
           const Bytes& plain) {
  Bytes buffer = sealed;
  try {
    algorithm.create()->DecryptByte(buffer, PasswordBytes(password));
  } catch (const Error&) {
    return false;
  }
  return buffer == plain;
}

// For every algorithm: a password and its first `limit` characters give the
// same key, and the last of them still counts (the limit is not too high). An
// algorithm without a limit counts every character, however long the password.
TEST(PasswordLimit, APasswordAndItsFirstLimitCharactersGiveTheSameKey) {
  // Long enough that RC4's key stream reaches the entries its last key byte moves.
  Bytes plain(4096);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
  for (const Algorithm& algorithm : Algorithms()) {
    SCOPED_TRACE(algorithm.item);
    EXPECT_EQ(algorithm.create()->PasswordLimit(), algorithm.password_limit);
    const std::size_t limit = algorithm.password_limit;
    std::u16string counted;
    for (std::size_t i = 0; i < (limit == 0 ? 300 : limit); ++i) {
      counted += static_cast<char16_t>(u'!' + (i * 7) % 90);
    }
    const std::u16string longer = counted + u" and a tail past the limit";
    // U+00FF is byte FF, whose high bit no ASCII character has.
    std::u16string last_changed = counted;
    last_changed.back() = u'\u00FF';

    Bytes sealed = plain;
    algorithm.create()->EncryptByte(sealed, PasswordBytes(longer));
    EXPECT_TRUE(Opens(algorithm, sealed, longer, plain));
    EXPECT_EQ(Opens(algorithm, sealed, counted, plain), limit != 0);
    EXPECT_FALSE(Opens(algorithm, sealed, last_changed + u" and a tail past the limit", plain));
  }
}

}  // namespace
}  // namespace encdec
