// The window's text actions and text-box editing on arbitrary input, through
// a toolkit that records what the window asks of it. A failing action shows
// one message and keeps the output box; a text that encrypts comes back
// through swap and decrypt; an edit of the shown form keeps every character
// the user did not touch.
#include <cstdint>
#include <string>

#include "app/display_text.h"
#include "app/main_form.h"
#include "app/name_filters.h"
#include "fuzz/fuzz_input.h"
#include "testing/fake_toolkit.h"

namespace {

using namespace encdec;
using app::Control;

// Reads the input as a sequence of operations and their operands.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A text of up to 64 UTF-16 code units, its length first.
  std::u16string Text() {
    std::u16string text(Byte() % 65, u'\0');
    for (char16_t& c : text) c = static_cast<char16_t>(Byte() | Byte() << 8);
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void RoundTrip(app::fake::FakeToolkit& toolkit, const std::u16string& text) {
  toolkit.texts[Control::kInputText] = text;
  const std::u16string out_before = toolkit.Text(Control::kOutputText);
  const std::size_t boxes = toolkit.boxes.size();
  toolkit.Click(Control::kEncryptText);
  if (toolkit.boxes.size() != boxes) {
    fuzz::Require(toolkit.boxes.size() == boxes + 1, "more than one message for one action");
    fuzz::Require(toolkit.Text(Control::kOutputText) == out_before,
                  "a failed action changed the output box");
    return;
  }
  toolkit.Click(Control::kSwap);
  fuzz::Require(toolkit.Text(Control::kOutputText).empty(), "swap left text in the output box");
  toolkit.Click(Control::kDecryptText);
  fuzz::Require(toolkit.boxes.size() == boxes, "decrypting an encrypted text failed");
  fuzz::Require(toolkit.Text(Control::kOutputText) == text, "the text did not come back");
}

void Decrypt(app::fake::FakeToolkit& toolkit, const std::u16string& text) {
  toolkit.texts[Control::kInputText] = text;
  const std::u16string out_before = toolkit.Text(Control::kOutputText);
  const std::size_t boxes = toolkit.boxes.size();
  toolkit.Click(Control::kDecryptText);
  fuzz::Require(toolkit.boxes.size() <= boxes + 1, "more than one message for one action");
  if (toolkit.boxes.size() != boxes) {
    fuzz::Require(toolkit.Text(Control::kOutputText) == out_before,
                  "a failed action changed the output box");
  }
  fuzz::Require(toolkit.Text(Control::kInputText) == text, "decrypting changed the input box");
}

void Edit(const std::u16string& exact, const std::u16string& after, int cursor) {
  const std::u16string before = app::ShownForm(exact);
  const std::u16string result = app::ApplyEdit(exact, before, after, cursor);
  fuzz::Require(result.size() == after.size(), "an edit gave a text of another length");
  fuzz::Require(app::ShownForm(result) == app::ShownForm(after), "an edit shows other text");
  if (after == before) fuzz::Require(result == exact, "an edit that changed nothing changed text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  app::fake::FakeToolkit toolkit;
  app::MainForm form(toolkit, Algorithms());
  form.Load();
  for (int step = 0; step < 16 && !in.Done(); ++step) {
    switch (in.Byte() % 6) {
      case 0:
        toolkit.SetListIndex(in.Byte() % 10 - 1);  // -1 .. 8: none, Select, the items, past them
        break;
      case 1:
        toolkit.texts[Control::kPassword] = in.Text();
        break;
      case 2:
        RoundTrip(toolkit, in.Text());
        break;
      case 3:
        Decrypt(toolkit, in.Text());
        break;
      case 4: {
        const std::u16string exact = in.Text();
        const std::u16string after = in.Text();
        Edit(exact, after, static_cast<int>(in.Byte()) - 8);
        break;
      }
      case 5:
        (void)app::NameFilters(in.Text());
        break;
    }
  }
  toolkit.Close();
  return 0;
}
