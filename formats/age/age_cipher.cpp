#include "formats/age/age_cipher.h"

#include "cipher/error.h"
#include "formats/age/age.h"

namespace encdec::age {
namespace {

std::unique_ptr<StreamTransform> Stream(Direction dir, const SecretBytes& passphrase, Armor armor) {
  if (dir == Direction::kEncrypt) return EncryptWithPassphrase(passphrase, armor);
  return DecryptWithPassphrase(passphrase);
}

}  // namespace

SecretBytes PassphraseOf(std::u16string_view text) {
  SecretBytes utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      throw OwnError("The passphrase holds half of a character (a lone UTF-16 surrogate)");
    }
    if (code < 0x80) {
      utf8.push_back(static_cast<std::uint8_t>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<std::uint8_t>(0xC0 | code >> 6));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<std::uint8_t>(0xE0 | code >> 12));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F)));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<std::uint8_t>(0xF0 | code >> 18));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F)));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F)));
      utf8.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

void AgeCipher::Key(std::u16string_view New_Value) {
  passphrase_ = PassphraseOf(New_Value);
}

const SecretBytes& AgeCipher::Passphrase() const {
  if (passphrase_.empty()) {
    throw OwnError("age needs a passphrase: type one in the password box");
  }
  return passphrase_;
}

void AgeCipher::TransformBytes(Bytes& buffer, std::u16string_view password, Direction dir) {
  ApplyPassword(password);
  const std::unique_ptr<StreamTransform> stream = Stream(dir, Passphrase(), Armor::kArmored);
  Bytes result;
  const ByteSink sink = [&result](std::span<const std::uint8_t> bytes) {
    result.insert(result.end(), bytes.begin(), bytes.end());
  };
  stream->Update(buffer, sink);
  stream->Finish(sink);
  SecureWipe(buffer.data(), buffer.size());
  buffer = std::move(result);
}

std::unique_ptr<StreamTransform> AgeCipher::MakeStream(Direction dir, std::uint64_t) {
  return Stream(dir, Passphrase(), Armor::kBinary);
}

std::unique_ptr<Cipher> MakeAgeCipher() {
  return std::make_unique<AgeCipher>();
}

}  // namespace encdec::age
