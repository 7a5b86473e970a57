/*
 * Builds the text forms of encryption and decryption on top of a cipher's byte operations.
 * Encryption turns plain text into bytes in the cipher's plain-text form and transforms them with
 * the password form that the same cipher asks for. It then maps each cipher byte to one code-page
 * character; decryption reverses each step. The overloads that take a string password build
 * PasswordForms on each call, so a password that the cipher's form cannot take is refused only
 * when For asks.
 */
#include "text/cipher_text.h"

#include <string>
#include <string_view>

#include "error/error.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

Bytes PlainTextBytes(const Cipher& cipher, const std::u16string& text) {
  // ToAnsi refuses a character outside the code page, while the UTF-8 path replaces a lone
  // surrogate with U+FFFD.
  if (cipher.PlainTextForm() == Cipher::PlainText::kCodePage) return ToAnsi(text);
  const std::string utf8 = Utf16ToUtf8(text);
  return Bytes(utf8.begin(), utf8.end());
}

std::u16string PlainTextOf(const Cipher& cipher, const Bytes& bytes) {
  if (cipher.PlainTextForm() == Cipher::PlainText::kUtf8) {
    try {
      return Utf8ToUtf16(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Error&) {
      // Not UTF-8 (binary data): each byte as one character, so none is lost.
    }
  }
  // This is also the only path for a code-page cipher.
  return FromAnsi(bytes);
}

std::u16string TransformText(Cipher& cipher, const std::u16string& text,
                             const PasswordForms& password, Direction dir) {
  if (dir == Direction::kEncrypt) {
    Bytes bytes = PlainTextBytes(cipher, text);
    cipher.EncryptByte(bytes, password.For(cipher));
    return FromAnsi(bytes);
  }
  // Cipher text must consist of code-page characters, as encryption produces them; ToAnsi refuses
  // any other character.
  Bytes bytes = ToAnsi(text);
  cipher.DecryptByte(bytes, password.For(cipher));
  return PlainTextOf(cipher, bytes);
}

}  // namespace

std::u16string EncryptString(Cipher& cipher, const std::u16string& Text,
                             const PasswordForms& password) {
  return TransformText(cipher, Text, password, Direction::kEncrypt);
}

std::u16string DecryptString(Cipher& cipher, const std::u16string& Text,
                             const PasswordForms& password) {
  return TransformText(cipher, Text, password, Direction::kDecrypt);
}

std::u16string EncryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password) {
  return EncryptString(cipher, Text, PasswordForms(password));
}

std::u16string DecryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password) {
  return DecryptString(cipher, Text, PasswordForms(password));
}

}  // namespace encdec
