#include "ciphers/rc4/rc4.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds) {
  encdec::RC4 rc4;
  SUCCEED();
}
