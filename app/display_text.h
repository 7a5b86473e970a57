#pragma once

#include <string>
#include <string_view>

namespace encdec::app {

// Cipher text holds any character, control characters and code 0 included. A
// text box keeps the exact text and shows this form of it: every control
// character becomes a visible symbol, one character for one, so positions in
// the shown text are positions in the exact text. With kPictures the C0
// controls and DEL show as their Control Pictures (U+2400 ..) and C1 controls
// as a box; with kBoxes, for fonts that lack the pictures, all show as a box.
enum class ControlSymbols { kPictures, kBoxes };
char16_t ShownChar(char16_t ch, ControlSymbols symbols = ControlSymbols::kPictures) noexcept;
std::u16string ShownForm(std::u16string_view text,
                         ControlSymbols symbols = ControlSymbols::kPictures);
// The shown form for a box of several lines: a line feed stays a line break
// and a tab a tab; every other control character, and the characters a text
// document would take as breaks of its own (carriage return, U+2028, U+2029),
// show as symbols, still one character for one.
std::u16string ShownLinesForm(std::u16string_view text,
                              ControlSymbols symbols = ControlSymbols::kPictures);

// The exact text after the user edited the shown form: before_shown became
// after_shown with the cursor at cursor. The characters outside the edited
// span keep their exact values; the ones the user typed or pasted are taken as
// they are.
std::u16string ApplyEdit(std::u16string_view exact, std::u16string_view before_shown,
                         std::u16string_view after_shown, int cursor);

}  // namespace encdec::app
