/*
 * Checks the code page, the UTF-8 and UTF-16 conversions, and PasswordForms against fixed
 * expectations. The code page is compared byte by byte with the Windows-1252 converter of the
 * system's iconv. Each of the 256 byte values is sent through FromAnsi and back through ToAnsi.
 * Refusals are checked by the words of their messages. A stub cipher that only reports a text form
 * shows which password form PasswordForms::For hands each kind of cipher.
 */
#include "text/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.h"
#include "testing/errors.h"
#include "text/password.h"

namespace encdec {
namespace {

// The character glibc's iconv gives for one Windows-1252 byte, or -1 where
// the code page leaves the byte unassigned.
int IconvCp1252(std::uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1252");
  // Returns -2, not -1, so the test can tell a missing CP1252 converter apart from an unassigned
  // byte.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(byte)};
  char out[4] = {};
  char* inp = in;
  char* outp = out;
  size_t inleft = 1, outleft = sizeof out;
  // A byte that iconv cannot map makes the call return -1; here that stands for an unassigned
  // byte.
  size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return -1;
  // The output is little-endian UTF-16, so the low byte comes first: output bytes 0x34 then 0x12
  // give 0x1234.
  return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8;
}

TEST(CodePage, MatchesWindows1252AndFillsItsGapsWithTheSameCode) {
  for (int b = 0; b < 256; ++b) {
    const int expected = IconvCp1252(static_cast<std::uint8_t>(b));
    ASSERT_NE(expected, -2) << "iconv has no CP1252";
    const char16_t ch = AnsiToChar(static_cast<std::uint8_t>(b));
    if (expected < 0) {
      // Where iconv refuses a byte, AnsiToChar must give the character with the byte's own value,
      // and this is what lets every byte round-trip.
      EXPECT_EQ(ch, b) << "unassigned byte " << b;
    } else {
      EXPECT_EQ(ch, expected) << "byte " << b;
    }
  }
}

TEST(CodePage, EveryByteValueSurvivesTheRoundTrip) {
  // All 256 values in order. A byte that is dropped, or that shares its character with another
  // byte, shows up as a size or content mismatch.
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  const std::u16string text = FromAnsi(all);
  // One character per byte: FromAnsi never merges or splits bytes.
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(ToAnsi(text), all);
}

TEST(CodePage, RefusesCharactersItCannotRepresent) {
  // Each text holds a character outside the code page. A character beyond the BMP arrives as a
  // surrogate pair, which CharToAnsi refuses because surrogates lie above kHighestMapped.
  for (const std::u16string& text :
       {std::u16string(u"пароль"), std::u16string(u"a\u0080"), std::u16string(u"x\U0001F600")}) {
    const testing::RaisedError raised = testing::ErrorOf([&] { ToAnsi(text, "password"); });
    EXPECT_EQ(raised.number, error_number::kOwn);
    // The message must carry both the what argument and a U+ code, as RefusedCharacterError builds
    // it.
    EXPECT_NE(raised.message.find("password"), std::string::npos) << raised.message;
    EXPECT_NE(raised.message.find("U+"), std::string::npos) << raised.message;
  }
}

TEST(CodePage, Utf8ConvertsBothWaysAndRefusesMalformedInput) {
  const std::string utf8 = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u16string utf16 = u"h\u00E9llo \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  // Each input fails a different check in DecodeUtf8At: a sequence cut short, an overlong form, an
  // encoded surrogate, a byte that cannot lead, and a continuation byte with no lead.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF", "a\x80"}) {
    EXPECT_THROW(Utf8ToUtf16(bad), Error) << bad;
  }
}

// A lone surrogate has no UTF-8 form: a message shows U+FFFD for it, while a
// passphrase holding one is refused rather than changed.
TEST(CodePage, PassphrasesAreUtf8AndRefuseHalfACharacter) {
  const std::string utf8 = "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(PassphraseBytes(u"h\u00E9 \u20AC \U0001F600"), SecretBytes(utf8.begin(), utf8.end()));
  // Utf16ToUtf8 swaps the lone surrogate for the three UTF-8 bytes of U+FFFD instead of refusing
  // it.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");
  // The cases are a lone high unit, a lone low unit, and a low unit before a high one.
  // NextCodePoint pairs only a high unit that is followed by a low one, so each case yields a
  // surrogate.
  for (const std::u16string bad : {u"\xD800",
                                   u"a\xDC00"
                                   u"b",
                                   u"\xDE00\xD83D"}) {
    EXPECT_EQ(testing::ErrorOf([&] { PassphraseBytes(bad); }).message,
              "The passphrase holds half of a character (a lone UTF-16 surrogate)");
  }
}

// A cipher that only says which text it takes, to see which form it is given.
class TextFormCipher final : public Cipher {
 public:
  // The form is fixed at construction. The key and byte methods do nothing, so only PlainTextForm
  // matters to PasswordForms::For.
  explicit TextFormCipher(PlainText form) : form_(form) {}
  std::string_view CipherWord() const override { return "form"; }
  PlainText PlainTextForm() const override { return form_; }

 protected:
  void MakeKey(PasswordView) override {}
  void TransformBytes(Bytes&, PasswordView, Direction) override {}

 private:
  PlainText form_;
};

// A password's forms are made once from its text: the code page's bytes when
// every character fits (else the code page's refusal, raised only when a
// legacy cipher asks), and UTF-8 (else the refusal of half a character).
TEST(PasswordForms, AreMadeOnceAndKeepTheRefusalOfAFormTheTextCannotTake) {
  const std::string no_code_page =
      "The password holds the character \xCF\x80 (U+03C0), which the Windows-1252 code page "
      "cannot represent";
  const std::string half = "The passphrase holds half of a character (a lone UTF-16 surrogate)";
  // code_page and utf8 hold the expected bytes, or nullopt where asking for that form must raise
  // the given message.
  struct Case {
    std::u16string text;
    std::optional<SecretBytes> code_page;  // none: refused with code_page_refusal
    std::string code_page_refusal;
    std::optional<SecretBytes> utf8;  // none: refused with half
  };
  // The four cases are: empty, fits both forms, fits only UTF-8, and fits neither. In the last,
  // the code-page message names no character, because RefusedCharacterError shows none for a
  // surrogate.
  const std::vector<Case> cases = {
      {u"", SecretBytes{}, "", SecretBytes{}},
      {u"p\u00e4ss\u20ac", SecretBytes{'p', 0xE4, 's', 's', 0x80}, "",
       SecretBytes{'p', 0xC3, 0xA4, 's', 's', 0xE2, 0x82, 0xAC}},
      {u"a\u03C0", std::nullopt, no_code_page, SecretBytes{'a', 0xCF, 0x80}},
      {u"a\xD800", std::nullopt,
       "The password holds the character (U+D800), which the Windows-1252 code page cannot "
       "represent",
       std::nullopt},
  };
  const TextFormCipher legacy(Cipher::PlainText::kCodePage);
  const TextFormCipher utf8_cipher(Cipher::PlainText::kUtf8);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    const PasswordForms forms(c.text);
    // Length counts UTF-16 units, not the bytes of either form.
    EXPECT_EQ(forms.Empty(), c.text.empty());
    EXPECT_EQ(forms.Length(), c.text.size());
    EXPECT_EQ(forms.FitsCodePage(), c.code_page.has_value());
    if (c.code_page) {
      EXPECT_EQ(forms.CodePage(), *c.code_page);
      EXPECT_EQ(forms.For(legacy), *c.code_page);
    } else {
      // The refusal is raised on each request, both directly and through For, and never while the
      // forms are built.
      EXPECT_EQ(testing::ErrorOf([&] { (void)forms.CodePage(); }).message, c.code_page_refusal);
      EXPECT_EQ(testing::ErrorOf([&] { (void)forms.For(legacy); }).message, c.code_page_refusal);
    }
    if (c.utf8) {
      EXPECT_EQ(forms.Utf8(), *c.utf8);
      EXPECT_EQ(forms.For(utf8_cipher), *c.utf8);
    } else {
      EXPECT_EQ(testing::ErrorOf([&] { (void)forms.Utf8(); }).message, half);
    }
  }
}

TEST(PasswordForms, FromUtf8TakeAnyCharacterAndRefuseWhatIsNotUtf8) {
  const std::string typed = "\xCF\x80 r\xC3\xA9";
  const PasswordForms forms = PasswordFormsFromUtf8(
      std::span(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
  EXPECT_EQ(forms.Utf8(), SecretBytes(typed.begin(), typed.end()));
  // Length counts the UTF-16 units of the decoded text, not the bytes of the input.
  EXPECT_EQ(forms.Length(), 4U);
  EXPECT_FALSE(forms.FitsCodePage());
  const std::string bad = "a\xC3";
  // The general message from DecodeUtf8 is replaced by one about the password.
  EXPECT_EQ(testing::ErrorOf([&] {
              (void)PasswordFormsFromUtf8(
                  std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
            }).message,
            "The password is not valid UTF-8");
}

}  // namespace
}  // namespace encdec
