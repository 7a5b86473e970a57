#include "text/password.h"

#include "text/codepage.h"

namespace encdec {

SecretBytes PasswordBytes(std::u16string_view password) {
  SecretBytes bytes(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) {
    const int byte = CharToAnsi(password[i]);
    // The code page's own error names the character; only that one character
    // goes through its unwiped buffer.
    if (byte < 0) ToAnsi(password.substr(i, 1), "password");
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return bytes;
}

}  // namespace encdec
