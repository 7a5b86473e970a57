// DecryptString of every algorithm on arbitrary text (the data read as UTF-16
// code units) under a short password: it refuses what the code page cannot
// hold and otherwise gives the same result as DecryptByte of the text's bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "error/error.h"
#include "fuzz/fuzz_input.h"
#include "text/cipher_text.h"
#include "text/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace encdec;
  fuzz::CipherInput input;
  if (!fuzz::ParseCipherInput(data, size, input)) return 0;
  std::u16string text(input.rest.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(input.rest[2 * i] | input.rest[2 * i + 1] << 8);
  }

  std::u16string result;
  try {
    result = DecryptString(*input.algorithm->create(), text, input.password);
  } catch (const Error&) {
    return 0;
  }
  Bytes bytes;
  try {
    bytes = ToAnsi(text);
  } catch (const Error&) {
    fuzz::Fail("DecryptString took a text the code page cannot hold");
  }
  try {
    input.algorithm->create()->DecryptByte(bytes, PasswordBytes(input.password));
  } catch (const Error&) {
    fuzz::Fail("DecryptByte refused what DecryptString took");
  }
  fuzz::Require(FromAnsi(bytes) == result, "DecryptString and DecryptByte differ");
  return 0;
}
