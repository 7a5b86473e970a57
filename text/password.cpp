/*
 * Turns a typed password into the byte forms that ciphers key with: code-page bytes and UTF-8,
 * each held in wiping memory. PasswordForms converts both forms once, in its constructor. A form
 * the text cannot take is left empty and its refusal is kept, either as the refused character or
 * as the caught exception. CodePage and Utf8 raise that refusal only when asked, and For picks a
 * form by the cipher's plain-text form.
 */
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
  // Three bytes per unit is the most ever needed: a BMP unit takes up to three bytes, and a pair
  // takes four for its two units.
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

// Where the first character the code page cannot represent stands; npos when
// every one fits.
std::size_t FirstOutsideCodePage(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (CharToAnsi(text[i]) < 0) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace

PasswordForms::PasswordForms(std::u16string_view text) : length_(text.size()) {
  const std::size_t refused = FirstOutsideCodePage(text);
  if (refused == std::u16string_view::npos) {
    // Reached only when every unit fits, so PasswordBytes cannot throw here.
    code_page_ = PasswordBytes(text);
  } else {
    code_page_.reset();
    // Only the character the refusal names is kept (two units: a pair).
    refused_.Assign(text.substr(refused, 2));
  }
  try {
    utf8_ = PassphraseBytes(text);
  } catch (const Error&) {
    utf8_.reset();
    // Kept so that Utf8 rethrows it unchanged on each request.
    utf8_refusal_ = std::current_exception();
  }
}

const SecretBytes& PasswordForms::CodePage() const {
  // The error is rebuilt from refused_ on each call and names the first refused character.
  if (!code_page_) throw RefusedCharacterError(refused_.View(), "password");
  return *code_page_;
}

const SecretBytes& PasswordForms::Utf8() const {
  if (!utf8_) std::rethrow_exception(utf8_refusal_);
  return *utf8_;
}

const SecretBytes& PasswordForms::For(const Cipher& cipher) const {
  return cipher.PlainTextForm() == Cipher::PlainText::kUtf8 ? Utf8() : CodePage();
}

PasswordForms PasswordFormsFromUtf8(std::span<const std::uint8_t> utf8) {
  std::vector<char16_t, WipingAllocator<char16_t>> units;
  // Decoding never yields more units than bytes, so the vector does not grow while decoding.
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
