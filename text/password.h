#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "contract/cipher.h"
#include "secure/secret.h"

namespace encdec {

// The password's bytes in the code page, in memory that is wiped when
// released. A character the code page cannot represent raises the code page's
// error for a password.
SecretBytes PasswordBytes(std::u16string_view password);

// A passphrase as UTF-8, as age takes it (any character), in memory that is
// wiped; half of a surrogate pair is refused.
SecretBytes PassphraseBytes(std::u16string_view passphrase);

// The bytes a cipher keys itself with from a typed password: the code page's
// (PasswordBytes), or UTF-8 for a cipher whose text is UTF-8 (PassphraseBytes).
SecretBytes KeyBytes(const Cipher& cipher, std::u16string_view password);

// A password typed or stored as UTF-8, as text in wiped memory; refuses bytes
// that are not UTF-8 and characters the code page cannot represent.
SecretText PasswordFromUtf8(std::span<const std::uint8_t> utf8);
// The same without the code page's check, for age and for identification,
// which take any character.
SecretText PasswordTextFromUtf8(std::span<const std::uint8_t> utf8);

}  // namespace encdec
