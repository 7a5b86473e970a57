#include "cipher/cipher.h"

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/features.h"
#include "cipher/file_ops.h"

namespace encdec {

std::u16string Cipher::TransformText(const std::u16string& text, const std::u16string& password,
                                     Direction dir) {
  Bytes bytes = ToAnsi(text);
  TransformBytes(bytes, password, dir);
  return FromAnsi(bytes);
}

void Cipher::RequireSource(const std::filesystem::path& source, Direction dir) const {
  if (SourceExists(source)) return;
  const char* op = dir == Direction::kEncrypt ? "EncryptFile" : "DecryptFile";
  throw OwnError("Error in " + std::string(CipherWord()) + " " + op +
                 " procedure (Source file does not exist).");
}

void Cipher::TransformFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                           const std::u16string& password, Direction dir) {
  RequireSource(source, dir);
  SourceFile input(source);
  ReplacingFile output(dest, input.Permissions());
  Bytes buffer = input.ReadAll();
  TransformBytes(buffer, password, dir);
  output.Write(buffer);
  output.Commit();
}

}  // namespace encdec
