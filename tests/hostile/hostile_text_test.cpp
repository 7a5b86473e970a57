// Hostile text through the window's text actions: each shows the error's
// message, keeps both text boxes as they were and leaves the window usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "ciphers/registry.h"
#include "error/error.h"
#include "testing/containers.h"
#include "testing/errors.h"
#include "testing/fake_toolkit.h"
#include "text/cipher_text.h"
#include "text/codepage.h"

namespace encdec::testing {
namespace {

using app::Control;
using testing::ErrorOf;

// Turns the shared size message for an algorithm's item into UTF-16 so it can be compared with the
// message box's text.
std::u16string SizeMessageText(const std::string& item) {
  return Utf8ToUtf16(SizeMessage(item));
}

// Expected for every truncated or malformed length, whichever block cipher is selected, so the
// cases that use it ignore their item.
const std::u16string kSubscript = u"Subscript out of range";

std::u16string AsText(const Bytes& bytes) {
  return FromAnsi(bytes);
}

std::u16string Sealed(const std::string& item, std::u16string_view text,
                      std::u16string_view password) {
  // Creates a fresh algorithm object for each call, so no key or state carries over from one
  // sealed text to the next.
  return EncryptString(*FindAlgorithm(item)->create(), std::u16string(text), password);
}

// The message the code page gives for a text it cannot represent.
std::u16string CodePageMessage(std::u16string_view text, std::string_view what) {
  // ErrorOf runs the conversion and returns the error it raised; the expected text is whatever
  // message ToAnsi gives, so the test does not depend on its wording.
  return Utf8ToUtf16(ErrorOf([&] { ToAnsi(text, what); }).message);
}

struct TextCase {
  std::string name;
  std::vector<std::string> items;
  Direction dir = Direction::kDecrypt;
  // The input box's text and the password, from the algorithm's item.
  std::function<std::u16string(const std::string& item)> text;
  std::u16string password = u"right";
  // Computed per item, because the size message names the algorithm.
  std::function<std::u16string(const std::string& item)> message;
};

std::vector<std::string> AllItems() {
  std::vector<std::string> items;
  for (const Algorithm& a : Algorithms()) items.emplace_back(a.item);
  return items;
}

TextCase Descriptor(const std::string& name, std::size_t total, std::int32_t descriptor,
                    bool overflows = false) {
  return {name,
          BlockCipherItems(),
          Direction::kDecrypt,
          [=](const std::string& item) {
            // Seals a hand-built container with the chosen size descriptor under the right
            // password, then shows its bytes as code-page text, so decryption succeeds and only
            // the descriptor is hostile.
            return AsText(Seal(item, PlainContainer(total, descriptor), u"right"));
          },
          u"right",
          [=](const std::string& item) { return overflows ? u"Overflow" : SizeMessageText(item); }};
}

std::vector<TextCase> Cases() {
  auto subscript = [](const std::string&) { return kSubscript; };
  std::vector<TextCase> cases = {
      {"wrong password", BlockCipherItems(), Direction::kDecrypt,
       [](const std::string& item) { return Sealed(item, u"secret text", u"right"); }, u"wrong",
       SizeMessageText},
      {"cut by one character", BlockCipherItems(), Direction::kDecrypt,
       [](const std::string& item) {
         std::u16string text = Sealed(item, u"secret text", u"right");
         // Sealed output is never empty here, so pop_back has a character to remove.
         text.pop_back();
         return text;
       },
       u"right", subscript},
      {"length not a multiple of 8", BlockCipherItems(), Direction::kDecrypt,
       [](const std::string& item) { return Sealed(item, u"twelve chars", u"right") + u"abc"; },
       u"right", subscript},
      {"empty text", BlockCipherItems(), Direction::kDecrypt,
       [](const std::string&) { return std::u16string(); }, u"right", subscript},
      Descriptor("size descriptor -1", 24, -1),
      Descriptor("negative size descriptor the margin lets through", 16, -3),
      Descriptor("huge size descriptor", 24, INT32_MAX),
      Descriptor("size descriptor so negative the margin overflows", 24, INT32_MIN, true),
      Descriptor("size descriptor one past the largest", 24, 24 - 11),
      Descriptor("size descriptor one below the smallest", 24, 24 - 20),
      {"text outside the code page", AllItems(), Direction::kEncrypt,
       [](const std::string&) { return std::u16string(u"Привет"); }, u"right",
       [](const std::string&) { return CodePageMessage(u"Привет", "text"); }},
      {"password outside the code page", AllItems(), Direction::kEncrypt,
       [](const std::string&) { return std::u16string(u"plain"); }, u"密码",
       [](const std::string&) { return CodePageMessage(u"密码", "password"); }},
  };
  // Every prefix from 1 to 15 characters of a sealed empty text; substr simply returns the whole
  // text when it is shorter than n.
  for (std::size_t n = 1; n <= 15; ++n) {
    cases.push_back(
        {"a text of " + std::to_string(n) + " characters", BlockCipherItems(), Direction::kDecrypt,
         [n](const std::string& item) { return Sealed(item, u"", u"right").substr(0, n); },
         u"right", subscript});
  }
  return cases;
}

TEST(HostileText, WindowShowsTheMessageAndKeepsBothBoxes) {
  for (const TextCase& c : Cases()) {
    for (const std::string& item : c.items) {
      SCOPED_TRACE(c.name + ", " + item);
      // A fresh toolkit and form for each item, so a box or text from one case cannot leak into
      // the next.
      app::fake::FakeToolkit toolkit;
      app::MainForm form(toolkit, Algorithms());
      form.Load();
      toolkit.SelectItem(Utf8ToUtf16(item));
      const std::u16string input = c.text(item);
      toolkit.texts[Control::kInputText] = input;
      // A marker that an action which fails partway would overwrite.
      toolkit.texts[Control::kOutputText] = u"Out";
      toolkit.texts[Control::kPassword] = c.password;
      if (c.dir == Direction::kEncrypt) {
        toolkit.Click(Control::kEncryptText);
      } else {
        toolkit.Click(Control::kDecryptText);
      }
      // Exactly one message box: the error is reported once and not followed by a second report.
      ASSERT_EQ(toolkit.boxes.size(), 1u);
      // The system's own message stands alone (a refusal), or under "Details:"
      // after a headline in plain words.
      const app::fake::FakeToolkit::Box& box = toolkit.boxes[0];
      // Either form passes; the trace line prints both the text and the details when neither
      // matches.
      EXPECT_TRUE(box.text == c.message(item) ||
                  box.details.find(u"Details: " + c.message(item)) != std::u16string::npos)
          << Utf16ToUtf8(box.text) << " / " << Utf16ToUtf8(box.details);
      EXPECT_EQ(toolkit.boxes[0].title, u"");
      // The output box still holds the marker, so no partial result was written.
      EXPECT_EQ(toolkit.Text(Control::kOutputText), u"Out");
      EXPECT_EQ(toolkit.Text(Control::kInputText), input);

      // Still usable: the same object encrypts and decrypts with a good password.
      toolkit.texts[Control::kInputText] = u"after the error";
      toolkit.texts[Control::kPassword] = u"good";
      toolkit.Click(Control::kEncryptText);
      // Swap runs between encrypt and decrypt so the decrypt acts on the text just encrypted, and
      // the round trip must return the original.
      toolkit.Click(Control::kSwap);
      toolkit.Click(Control::kDecryptText);
      EXPECT_EQ(toolkit.Text(Control::kOutputText), u"after the error");
      // The box count stays at one, so the recovery round trip raised no new error.
      EXPECT_EQ(toolkit.boxes.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace encdec::testing
