#include "text/cipher_text.h"

#include "text/codepage.h"

namespace encdec {
namespace {

std::u16string TransformText(Cipher& cipher, const std::u16string& text,
                             std::u16string_view password, Direction dir) {
  Bytes bytes = ToAnsi(text);
  if (dir == Direction::kEncrypt) {
    cipher.EncryptByte(bytes, password);
  } else {
    cipher.DecryptByte(bytes, password);
  }
  return FromAnsi(bytes);
}

}  // namespace

std::u16string EncryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password) {
  return TransformText(cipher, Text, password, Direction::kEncrypt);
}

std::u16string DecryptString(Cipher& cipher, const std::u16string& Text,
                             std::u16string_view password) {
  return TransformText(cipher, Text, password, Direction::kDecrypt);
}

}  // namespace encdec
