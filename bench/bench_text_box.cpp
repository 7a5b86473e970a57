// Typing into the window's text box holding 1 MiB, beside Qt's own boxes with
// the same text in the same run: a plain QLineEdit (the box without its exact
// text and control symbols) and a QPlainTextEdit. Each iteration is one
// keystroke: a letter typed in the middle of the text, then Backspace.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <string>

#include "app/qt_text.h"
#include "app/text_box.h"

namespace {

constexpr int kMiB = 1 << 20;

// Printable text with a control character now and then, as cipher text has.
std::u16string MixedText(int length) {
  std::u16string text(static_cast<std::size_t>(length), u'x');
  for (int i = 0; i < length; i += 97) text[static_cast<std::size_t>(i)] = u'\x1B';
  return text;
}

void Keystroke(QWidget& box, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(&box, &press);
  QApplication::sendEvent(&box, &release);
}

// Types a letter and takes it back, with the box shown and painted after each
// key as the screen would show it.
template <class Box>
void TypeInto(benchmark::State& state, Box& box) {
  box.resize(800, 40);
  box.show();
  box.setFocus();
  QApplication::processEvents();
  for (auto _ : state) {
    Keystroke(box, Qt::Key_A, QStringLiteral("a"));
    box.repaint();
    Keystroke(box, Qt::Key_Backspace, QString());
    box.repaint();
  }
  state.SetItemsProcessed(state.iterations() * 2);  // keystrokes
}

void TextBoxTyping(benchmark::State& state) {
  encdec::app::TextBox box;
  box.SetExact(MixedText(kMiB));
  box.setCursorPosition(kMiB / 2);
  TypeInto(state, box);
}

void PlainLineEditTyping(benchmark::State& state) {
  QLineEdit box;
  box.setMaxLength(std::numeric_limits<int>::max());
  box.setText(encdec::app::ToQString(MixedText(kMiB)));
  box.setCursorPosition(kMiB / 2);
  TypeInto(state, box);
}

void PlainTextEditTyping(benchmark::State& state) {
  QPlainTextEdit box;
  box.setPlainText(encdec::app::ToQString(MixedText(kMiB)));
  QTextCursor cursor = box.textCursor();
  cursor.setPosition(kMiB / 2);
  box.setTextCursor(cursor);
  TypeInto(state, box);
}

BENCHMARK(TextBoxTyping)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PlainLineEditTyping)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PlainTextEditTyping)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
