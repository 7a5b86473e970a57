#include "app/text_box.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QGlyphRun>
#include <QMenu>
#include <QTextLayout>
#include <limits>

#include "app/display_text.h"

namespace encdec::app {

namespace {

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

// Control Pictures when the font, or a font the system falls back to, draws
// them; a box otherwise.
ControlSymbols SymbolsFor(const QFont& font) {
  QTextLayout layout(ToQString(ShownForm(std::u16string_view(u"\0\x1B\x7F", 3))), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) return ControlSymbols::kBoxes;
    }
  }
  return ControlSymbols::kPictures;
}

}  // namespace

TextBox::TextBox(QWidget* parent) : QLineEdit(parent), symbols_(SymbolsFor(font())) {
  setMaxLength(std::numeric_limits<int>::max());  // cipher text can be long
  setAcceptDrops(false);                          // files dropped go to the window
  connect(this, &QLineEdit::textEdited, this, &TextBox::Edited);
}

void TextBox::SetExact(const std::u16string& text) {
  exact_ = text;
  Show();
}

void TextBox::Show() {
  shown_ = ToQString(ShownForm(exact_, symbols_));
  setText(shown_);
}

void TextBox::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    const ControlSymbols symbols = SymbolsFor(font());
    if (symbols != symbols_) {
      symbols_ = symbols;
      const int cursor = cursorPosition();
      Show();
      setCursorPosition(cursor);
    }
  }
}

void TextBox::Edited(const QString& shown) {
  const int cursor = cursorPosition();
  exact_ = ApplyEdit(exact_, ToU16(shown_), ToU16(shown), cursor);
  shown_ = ToQString(ShownForm(exact_, symbols_));
  if (shown_ != shown) {  // pasted control characters: show them as symbols
    setText(shown_);
    setCursorPosition(cursor);
  }
}

void TextBox::CopyExact() {
  if (!hasSelectedText() || echoMode() != QLineEdit::Normal) return;
  const auto start = static_cast<std::size_t>(selectionStart());
  const auto length = static_cast<std::size_t>(selectedText().size());
  QGuiApplication::clipboard()->setText(ToQString(std::u16string_view(exact_).substr(start, length)));
}

void TextBox::CutExact() {
  CopyExact();
  if (!isReadOnly() && hasSelectedText()) del();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    CopyExact();
    event->accept();
  } else if (event == QKeySequence::Cut) {
    CutExact();
    event->accept();
  } else {
    QLineEdit::keyPressEvent(event);
  }
}

void TextBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The standard actions copy the shown form; these copy the exact text.
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-copy")) {
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, &TextBox::CopyExact);
    } else if (action->objectName() == QLatin1String("edit-cut")) {
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, &TextBox::CutExact);
    }
  }
  menu->popup(event->globalPos());
}

}  // namespace encdec::app
