#include "jobs/text_job.h"

#include <memory>

#include "text/cipher_text.h"

namespace encdec {

std::u16string RunTextJob(Direction direction, const Algorithm& algorithm,
                          const std::u16string& text, std::u16string_view password) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
  return RunTextJob(direction, *cipher, text, password);
}

std::u16string RunTextJob(Direction direction, Cipher& cipher, const std::u16string& text,
                          std::u16string_view password) {
  return direction == Direction::kEncrypt ? EncryptString(cipher, text, password)
                                          : DecryptString(cipher, text, password);
}

}  // namespace encdec
