/*
 * Runs age over a whole buffer for one text operation. Each call builds a new encryptor to the
 * recipients with armor, or a decryptor with the identities. The password argument is ignored.
 */
#include "app/age_keys.h"

#include <memory>

#include "formats/age/age_cipher.h"
#include "secure/secret.h"

namespace encdec::app {

void AgeKeysCipher::TransformBytes(Bytes& buffer, PasswordView, Direction dir) {
  std::unique_ptr<StreamTransform> stream;
  if (dir == Direction::kEncrypt) {
    stream = std::make_unique<age::Encryptor>(settings_.recipients, age::Armor::kArmored);
  } else {
    stream = std::make_unique<age::Decryptor>(settings_.identities);
  }
  age::TransformWhole(*stream, buffer);
}

}  // namespace encdec::app
