#pragma once

#include <string_view>

#include "secure/secret.h"

namespace encdec {

// The password's bytes in the code page, in memory that is wiped when
// released. A character the code page cannot represent raises the code page's
// error for a password.
SecretBytes PasswordBytes(std::u16string_view password);

}  // namespace encdec
