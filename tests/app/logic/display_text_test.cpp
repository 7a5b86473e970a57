/*
 * Checks two display helpers for text that may hold control characters. ShownForm swaps each
 * hidden character for a visible symbol, one character for one, so the shown text keeps the exact
 * text's length. ApplyEdit takes an edit made in the shown text and applies it to the exact text,
 * keeping the original characters the edit did not touch.
 */
#include "app/display_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/samples.h"
#include "text/codepage.h"

namespace encdec::app {
namespace {

using testing::EveryByteValue;

// Equal sizes are what let a position in the shown text stand for the same position in the exact
// text.
TEST(ShownForm, ShowsControlCharactersOneForOne) {
  const std::u16string text = EveryByteValue();
  const std::u16string pictures = ShownForm(text, ControlSymbols::kPictures);
  const std::u16string boxes = ShownForm(text, ControlSymbols::kBoxes);
  ASSERT_EQ(pictures.size(), text.size());
  ASSERT_EQ(boxes.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    const char16_t ch = text[i];
    // The picture style adds 0x2400 to a control below 0x20, so 0x01 becomes U+2401; the box style
    // shows every hidden character as U+25AF.
    if (ch < 0x20) {
      EXPECT_EQ(pictures[i], 0x2400 + ch);
      EXPECT_EQ(boxes[i], u'\u25AF');
    } else if (ch == 0x7F) {
      EXPECT_EQ(pictures[i], u'\u2421');
      EXPECT_EQ(boxes[i], u'\u25AF');
    } else if (ch >= 0x80 && ch < 0xA0) {  // the code page's five unassigned bytes
      EXPECT_EQ(pictures[i], u'\u25AF');
      EXPECT_EQ(boxes[i], u'\u25AF');
    } else {
      EXPECT_EQ(pictures[i], ch);
      EXPECT_EQ(boxes[i], ch);
    }
  }
}

struct EditCase {
  const char* name;
  std::u16string exact;
  std::u16string after_shown;
  int cursor;
  std::u16string expected;
};

TEST(ApplyEdit, KeepsTheExactCharactersOutsideTheEdit) {
  using namespace std::string_literals;
  // The s suffix builds the string with its length, so the leading null is kept; a plain pointer
  // literal would end at it.
  const std::u16string exact = u"\0\1ab"s;        // shown as ␀␁ab
  // A real U+2400 looks the same as a shown null, so only the cursor can tell which one an edit
  // removed.
  const std::u16string ambiguous = u"\0\u2400"s;  // shown as ␀␀
  const std::vector<EditCase> cases = {
      {"typed at the end", exact, u"␀␁abx", 5, u"\0\1abx"s},
      {"backspace at the end", exact, u"␀␁a", 3, u"\0\1a"s},
      {"delete at the start", exact, u"␁ab", 0, u"\1ab"s},
      {"typed between controls", exact, u"␀X␁ab", 2, u"\0X\1ab"s},
      {"pasted control kept as is", exact, u"␀\x02␁ab"s, 2, u"\0\2\1ab"s},
      {"selection replaced", exact, u"␀Zb", 2, u"\0Zb"s},
      {"all replaced", exact, u"new", 3, u"new"},
      {"first of two alike deleted", ambiguous, u"␀", 0, u"\u2400"},
      {"second of two alike deleted", ambiguous, u"␀", 1, u"\0"s},
      {"cursor away from the edit", u"abc", u"abXc", 0, u"abXc"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor is the caret's place in the edited shown text, e.g. 2 right after the typed X;
    // with two alike characters, a cursor of 0 means the first was deleted, leaving U+2400.
    EXPECT_EQ(ApplyEdit(c.exact, ShownForm(c.exact), c.after_shown, c.cursor), c.expected);
  }
}

}  // namespace
}  // namespace encdec::app
