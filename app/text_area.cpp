/*
 * Keeps exact_ as the true text and the document as its shown form, with control characters as
 * symbols, for a long text only a window of it. Redisplay rebuilds the document from exact_.
 * Edited carries each change the user makes back into exact_ through ApplyEdit. Keys, clipboard
 * and middle-click paste work on exact_ as well. updating_ keeps Redisplay's own setPlainText from
 * being read back as an edit.
 */
#include "app/text_area.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "app/qt_text.h"
#include "app/text_box.h"

namespace encdec::app {

namespace {

// A text longer than this shows a part of itself around the cursor: Qt lays
// out a paragraph whole on every change, which for a long line of cipher text
// takes a good part of a second; a part this size takes a few milliseconds.
constexpr std::size_t kLongestShownWhole = 16384;
constexpr std::size_t kShownPart = 8192;
// A move closer than this to an edge of the shown part re-centres it first.
constexpr std::size_t kEdgeMargin = 2048;

bool IsMoveKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent), symbols_(SymbolsFor(font())) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  connect(this, &QPlainTextEdit::textChanged, this, &TextArea::Edited);
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] { whole_selected_ = false; });
}

void TextArea::SetExact(const std::u16string& text) {
  exact_ = text;
  whole_selected_ = false;
  Redisplay(0);
}

void TextArea::Redisplay(std::size_t exact_cursor) {
  exact_cursor = std::min(exact_cursor, exact_.size());
  if (exact_.size() <= kLongestShownWhole) {
    part_start_ = 0;
    part_length_ = exact_.size();
  } else {
    // The part is centred on the cursor and kept inside the text: in a text of 100000, cursor
    // 50000 gives start 45904; cursor 1000 gives 0; cursor 99999 is held at 91808.
    part_start_ = exact_cursor > kShownPart / 2 ? exact_cursor - kShownPart / 2 : 0;
    part_start_ = std::min(part_start_, exact_.size() - kShownPart);
    part_length_ = kShownPart;
  }
  shown_ = ShownLinesForm(std::u16string_view(exact_).substr(part_start_, part_length_), symbols_);
  updating_ = true;
  setPlainText(ToQString(shown_));
  QTextCursor cursor = textCursor();
  // The shown form has one character for each exact one, so document positions are offsets into
  // the part.
  cursor.setPosition(static_cast<int>(exact_cursor - part_start_));
  setTextCursor(cursor);
  updating_ = false;
}

void TextArea::Edited() {
  if (updating_) return;
  std::u16string after = ToU16(document()->toRawText());
  // The document ends each paragraph with its own separator.
  std::replace(after.begin(), after.end(), char16_t{0x2029}, u'\n');
  // ApplyEdit works out the new exact part from the old part, its old shown form, the new document
  // text and the cursor.
  const std::u16string part =
      ApplyEdit(std::u16string_view(exact_).substr(part_start_, part_length_), shown_, after,
                textCursor().position());
  exact_.replace(part_start_, part_length_, part);
  // An edit moves only the part's end, so part_start_ still maps document positions.
  part_length_ = part.size();
  shown_ = std::move(after);
}

std::size_t TextArea::ExactCursor() const {
  return part_start_ + static_cast<std::size_t>(textCursor().position());
}

std::pair<std::size_t, std::size_t> TextArea::ExactSelection() const {
  // After Select All of a shown part, the selection covers the whole exact text, not only what the
  // document holds.
  if (whole_selected_) return {0, exact_.size()};
  const QTextCursor cursor = textCursor();
  return {part_start_ + static_cast<std::size_t>(cursor.selectionStart()),
          part_start_ + static_cast<std::size_t>(cursor.selectionEnd())};
}

void TextArea::ReplaceSelection(const std::u16string& text) {
  const auto [start, end] = ExactSelection();
  exact_.replace(start, end - start, text);
  whole_selected_ = false;
  Redisplay(start + text.size());
}

bool TextArea::MovePartForKey(QKeyEvent* event) {
  if (!ShowsPart()) return false;
  if (event->matches(QKeySequence::MoveToStartOfDocument) ||
      event->matches(QKeySequence::MoveToEndOfDocument)) {
    Redisplay(event->matches(QKeySequence::MoveToStartOfDocument) ? 0 : exact_.size());
    return true;
  }
  if (!IsMoveKey(event->key())) return false;
  const std::size_t at = static_cast<std::size_t>(textCursor().position());
  // Re-centres when the cursor is within 2048 of a part edge beyond which text remains: at 1000 in
  // a part starting at 45904, the new part is centred on 46904.
  const bool more_before = part_start_ > 0 && at < kEdgeMargin;
  const bool more_after = part_start_ + part_length_ < exact_.size() &&
                          part_length_ - std::min(at, part_length_) < kEdgeMargin;
  if (more_before || more_after) Redisplay(ExactCursor());
  // False lets the key still move the cursor, now inside the re-centred part.
  return false;
}

void TextArea::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ControlModifier) != 0) {
    emit Entered();
    return;
  }
  if (isReadOnly()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    // Set after selectAll, whose selectionChanged clears the flag; a text shown whole needs no
    // flag.
    whole_selected_ = ShowsPart();
    // As a selection made with the mouse does: X11's primary selection.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
      clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
    }
    return;
  }
  // Copy, cut and typing over a whole selection must act on all of exact_, not only on the shown
  // part.
  if (whole_selected_) {
    if (event->matches(QKeySequence::Copy)) {
      copy();
      return;
    }
    if (event->matches(QKeySequence::Cut)) {
      copy();
      ReplaceSelection(u"");
      return;
    }
    const bool plain =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (erases || enter || (plain && !event->text().isEmpty() && event->text().at(0).isPrint())) {
      ReplaceSelection(enter ? u"\n" : erases ? u"" : ToU16(event->text()));
      return;
    }
  }
  if (enter) {
    // A plain line break, also for Shift+Enter (which Qt would make U+2028).
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
    return;
  }
  if (MovePartForKey(event)) return;
  QPlainTextEdit::keyPressEvent(event);
}

QMimeData* TextArea::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  const auto [start, end] = ExactSelection();
  data->setText(ToQString(std::u16string_view(exact_).substr(start, end - start)));
  return data;
}

bool TextArea::canInsertFromMimeData(const QMimeData* source) const {
  // Any text is accepted; insertFromMimeData takes its characters exactly.
  return source != nullptr && source->hasText();
}

void TextArea::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText() || isReadOnly()) return;
  // Taken exactly, its control characters too; only the shown form changes.
  ReplaceSelection(ToU16(source->text()));
}

void TextArea::mouseReleaseEvent(QMouseEvent* event) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() != Qt::MiddleButton || isReadOnly() || !clipboard->supportsSelection()) {
    QPlainTextEdit::mouseReleaseEvent(event);
    return;
  }
  // X11's middle-click paste, at the place clicked, taken exactly.
  setTextCursor(cursorForPosition(event->position().toPoint()));
  whole_selected_ = false;
  if (const QMimeData* data = clipboard->mimeData(QClipboard::Selection)) insertFromMimeData(data);
  event->accept();
}

void TextArea::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    const ControlSymbols symbols = SymbolsFor(font());
    // The shown form depends on the symbols, so a new font that changes them rebuilds it at the
    // same exact cursor.
    if (symbols != symbols_) {
      symbols_ = symbols;
      Redisplay(ExactCursor());
    }
  }
}

}  // namespace encdec::app
