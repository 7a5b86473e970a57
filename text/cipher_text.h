#pragma once

#include <string>

#include "contract/cipher.h"
#include "text/password.h"

namespace encdec {

// The text operations of every cipher: the text becomes bytes through the
// code page, the byte operation of the same object transforms them (with the
// password rule), and the bytes become text again. Every byte becomes one
// character, so every byte of cipher text survives the text. Plain text goes
// as UTF-8 instead for a cipher that asks for it (Cipher::PlainTextForm);
// decrypted bytes that are not UTF-8 then still come back byte for byte.
std::u16string EncryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password = {});
std::u16string DecryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password = {});
// The same with a password already in its forms (see PasswordForms).
std::u16string EncryptString(Cipher& cipher, const std::u16string& Text,
                             const PasswordForms& password);
std::u16string DecryptString(Cipher& cipher, const std::u16string& Text,
                             const PasswordForms& password);
// The same with a cipher object made for the one call.
inline std::u16string EncryptString(Cipher&& cipher, const std::u16string& Text,
                                    std::u16string_view password = {}) {
  return EncryptString(cipher, Text, password);
}
inline std::u16string DecryptString(Cipher&& cipher, const std::u16string& Text,
                                    std::u16string_view password = {}) {
  return DecryptString(cipher, Text, password);
}

}  // namespace encdec
