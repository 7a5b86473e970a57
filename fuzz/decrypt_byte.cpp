// DecryptByte of every algorithm on arbitrary bytes under a short password:
// it either gives a result, reporting progress by the rule, or raises the
// system's own error; nothing else may happen.
#include <cstdint>
#include <memory>

#include "error/error.h"
#include "fuzz/fuzz_input.h"
#include "text/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace encdec;
  fuzz::CipherInput input;
  if (!fuzz::ParseCipherInput(data, size, input)) return 0;
  const std::unique_ptr<Cipher> cipher = input.algorithm->create();
  fuzz::ProgressLog progress;
  cipher->SetProgressHandler(progress.Handler());
  Bytes buffer(input.rest.begin(), input.rest.end());
  try {
    cipher->DecryptByte(buffer, PasswordBytes(input.password));
  } catch (const Error&) {
    return 0;
  }
  if (input.algorithm->item != "Crypto API") progress.CheckFinished();
  // A container's data is at most its length less the 12-byte header; the
  // stream ciphers keep the length.
  fuzz::Require(buffer.size() <= input.rest.size(), "decryption grew the buffer");
  return 0;
}
