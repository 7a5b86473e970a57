#include "text/password.h"

#include <string_view>
#include <vector>

#include "error/error.h"
#include "text/codepage.h"

namespace encdec {

SecretBytes PasswordBytes(std::u16string_view password) {
  SecretBytes bytes(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) {
    const int byte = CharToAnsi(password[i]);
    if (byte < 0) throw RefusedCharacterError(password.substr(i), "password");
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return bytes;
}

SecretBytes PassphraseBytes(std::u16string_view passphrase) {
  SecretBytes utf8;
  utf8.reserve(passphrase.size() * 3);
  for (std::size_t i = 0; i < passphrase.size();) {
    const char32_t code = NextCodePoint(passphrase, i);
    if (IsSurrogate(code)) {
      throw OwnError("The passphrase holds half of a character (a lone UTF-16 surrogate)");
    }
    SecretArray<std::uint8_t, 4> bytes;
    utf8.insert(utf8.end(), bytes.begin(), bytes.begin() + EncodeUtf8(code, bytes));
  }
  return utf8;
}

SecretBytes KeyBytes(const Cipher& cipher, std::u16string_view password) {
  return cipher.PlainTextForm() == Cipher::PlainText::kUtf8 ? PassphraseBytes(password)
                                                            : PasswordBytes(password);
}

SecretText PasswordFromUtf8(std::span<const std::uint8_t> utf8) {
  SecretText password = PasswordTextFromUtf8(utf8);
  (void)PasswordBytes(password.View());  // refuses, before any work, what the ciphers would refuse
  return password;
}

SecretText PasswordTextFromUtf8(std::span<const std::uint8_t> utf8) {
  std::vector<char16_t, WipingAllocator<char16_t>> units;
  units.reserve(utf8.size());
  try {
    DecodeUtf8({reinterpret_cast<const char*>(utf8.data()), utf8.size()},
               [&units](char16_t unit) { units.push_back(unit); });
  } catch (const Error&) {
    throw OwnError("The password is not valid UTF-8");
  }
  SecretText password;
  password.Assign(std::u16string_view(units.data(), units.size()));
  return password;
}

}  // namespace encdec
