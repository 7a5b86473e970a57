#include "ciphers/tea/tea.h"

#include "cipher/words.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec {

void Tea::Key(const std::u16string& New_Value) {
  SecretBytes bytes = PasswordBytes(New_Value);
  if (bytes.size() < 16) bytes.resize(16);
  for (int w = 0; w < 4; ++w) k_[w] = LoadBE32(bytes.data() + 4 * w);
}

}  // namespace encdec
