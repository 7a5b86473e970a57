#include "app/text_box.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextLayout>
#include <limits>

#include "app/qt_text.h"
#include "text/display_text.h"

namespace encdec::app {

namespace {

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
  Redisplay();
}

void TextBox::Redisplay() {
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
      Redisplay();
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
  QGuiApplication::clipboard()->setText(
      ToQString(std::u16string_view(exact_).substr(start, length)));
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
  // The standard menu's Copy and Cut would take the shown form.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool editable = !isReadOnly();
  const bool selected = hasSelectedText();
  auto add = [menu](const QString& text, QKeySequence::StandardKey key, bool enabled, auto slot) {
    QAction* action = menu->addAction(text, slot);
    action->setShortcut(key);
    action->setEnabled(enabled);
    return action;
  };
  add(tr("&Undo"), QKeySequence::Undo, editable && isUndoAvailable(), [this] { undo(); });
  add(tr("&Redo"), QKeySequence::Redo, editable && isRedoAvailable(), [this] { redo(); });
  menu->addSeparator();
  add(tr("Cu&t"), QKeySequence::Cut, editable && selected, [this] {
    CutExact();
  })->setObjectName(QStringLiteral("edit-cut"));
  add(tr("&Copy"), QKeySequence::Copy, selected, [this] {
    CopyExact();
  })->setObjectName(QStringLiteral("edit-copy"));
  add(tr("&Paste"), QKeySequence::Paste,
      editable && !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
  add(tr("Delete"), QKeySequence::Delete, editable && selected, [this] { del(); });
  menu->addSeparator();
  add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); });
  menu->popup(event->globalPos());
}

}  // namespace encdec::app
