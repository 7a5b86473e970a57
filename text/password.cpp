#include "text/password.h"

#include <string_view>
#include <vector>

#include "error/error.h"
#include "text/codepage.h"

namespace encdec {

SecretBytes PasswordBytes(std::u16string_view password) {
  SecretBytes bytes(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) {
    const int byte = CharToAnsi(password[i]);
    if (byte < 0) throw RefusedCharacterError(password.substr(i), "password");
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  return bytes;
}

SecretBytes PassphraseBytes(std::u16string_view passphrase) {
  SecretBytes utf8;
  utf8.reserve(passphrase.size() * 3);
  for (std::size_t i = 0; i < passphrase.size();) {
    const char32_t code = NextCodePoint(passphrase, i);
    if (IsSurrogate(code)) {
      throw OwnError("The passphrase holds half of a character (a lone UTF-16 surrogate)");
    }
    SecretArray<std::uint8_t, 4> bytes;
    utf8.insert(utf8.end(), bytes.begin(), bytes.begin() + EncodeUtf8(code, bytes));
  }
  return utf8;
}

namespace {

// The form conversion makes of text, or none with the refusal it raised.
template <typename Convert>
void Prepare(std::optional<SecretBytes>& form, std::exception_ptr& refusal, Convert convert) {
  try {
    form = convert();
  } catch (const Error&) {
    form.reset();
    refusal = std::current_exception();
  }
}

const SecretBytes& FormOrRefusal(const std::optional<SecretBytes>& form,
                                 const std::exception_ptr& refusal) {
  if (!form) std::rethrow_exception(refusal);
  return *form;
}

}  // namespace

PasswordForms::PasswordForms(std::u16string_view text) : length_(text.size()) {
  Prepare(code_page_, code_page_refusal_, [text] { return PasswordBytes(text); });
  Prepare(utf8_, utf8_refusal_, [text] { return PassphraseBytes(text); });
}

const SecretBytes& PasswordForms::CodePage() const {
  return FormOrRefusal(code_page_, code_page_refusal_);
}

const SecretBytes& PasswordForms::Utf8() const {
  return FormOrRefusal(utf8_, utf8_refusal_);
}

const SecretBytes& PasswordForms::For(const Cipher& cipher) const {
  return cipher.PlainTextForm() == Cipher::PlainText::kUtf8 ? Utf8() : CodePage();
}

PasswordForms PasswordFormsFromUtf8(std::span<const std::uint8_t> utf8) {
  std::vector<char16_t, WipingAllocator<char16_t>> units;
  units.reserve(utf8.size());
  try {
    DecodeUtf8({reinterpret_cast<const char*>(utf8.data()), utf8.size()},
               [&units](char16_t unit) { units.push_back(unit); });
  } catch (const Error&) {
    throw OwnError("The password is not valid UTF-8");
  }
  return PasswordForms(std::u16string_view(units.data(), units.size()));
}

}  // namespace encdec
