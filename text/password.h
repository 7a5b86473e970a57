#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string_view>

#include "contract/cipher.h"
#include "secure/secret.h"

namespace encdec {

// The password's bytes in the code page, in memory that is wiped when
// released. A character the code page cannot represent raises the code page's
// error for a password.
SecretBytes PasswordBytes(std::u16string_view password);

// A passphrase as UTF-8, as age takes it (any character), in memory that is
// wiped; half of a surrogate pair is refused.
SecretBytes PassphraseBytes(std::u16string_view passphrase);

// A typed password in the forms the ciphers key themselves with, made once
// where it enters the engine: the code page's bytes (the legacy algorithms')
// and UTF-8 (age's, and a cipher's whose text is UTF-8), both in memory that
// is wiped. A form the text cannot take (a character beyond the code page, half
// of a surrogate pair) is absent, and asking for it raises the refusal the
// conversion gave: a password only age can take still serves age.
class PasswordForms {
 public:
  // The empty password: "no password".
  PasswordForms() = default;
  explicit PasswordForms(std::u16string_view text);
  PasswordForms(PasswordForms&&) noexcept = default;
  PasswordForms& operator=(PasswordForms&&) noexcept = default;
  PasswordForms(const PasswordForms&) = delete;
  PasswordForms& operator=(const PasswordForms&) = delete;

  bool Empty() const noexcept { return length_ == 0; }
  // In characters as typed (UTF-16 units), as a cipher's password limit counts.
  std::size_t Length() const noexcept { return length_; }
  bool FitsCodePage() const noexcept { return code_page_.has_value(); }

  // The code page's bytes; raises the refusal when a character does not fit.
  const SecretBytes& CodePage() const;
  // UTF-8; raises the refusal for half of a surrogate pair.
  const SecretBytes& Utf8() const;
  // The form the cipher takes: UTF-8 for a cipher whose text is UTF-8, else
  // the code page's.
  const SecretBytes& For(const Cipher& cipher) const;

 private:
  std::size_t length_ = 0;
  std::optional<SecretBytes> code_page_ = SecretBytes{};
  std::optional<SecretBytes> utf8_ = SecretBytes{};
  SecretText refused_;  // the character the code page refused, for the refusal
  std::exception_ptr utf8_refusal_;
};

// The forms of a password typed or stored as UTF-8; refuses bytes that are not
// UTF-8.
PasswordForms PasswordFormsFromUtf8(std::span<const std::uint8_t> utf8);

}  // namespace encdec
