#pragma once

#include <string>
#include <string_view>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "jobs/codec.h"

namespace encdec {

// A short text encrypted or decrypted in memory under a legacy algorithm, as
// the window's text boxes and the command's --text do: the text operations
// of a cipher made for the one request (the code page in, every byte of
// cipher text one character out).
std::u16string RunTextJob(Direction direction, const Algorithm& algorithm,
                          const std::u16string& text, const PasswordForms& password);

// The same with a cipher the caller keeps (the window's, which holds the key
// of the last password and, for age, the keys chosen).
std::u16string RunTextJob(Direction direction, Cipher& cipher, const std::u16string& text,
                          const PasswordForms& password);

// A text encrypted to age keys as ASCII armor, or decrypted with them: the
// recipients and identities of the settings. Text is UTF-8, as age reads and
// writes it.
std::u16string RunAgeTextJob(Direction direction, const AgeSettings& keys,
                             const std::u16string& text);

}  // namespace encdec
