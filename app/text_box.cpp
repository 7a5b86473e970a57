#include "app/text_box.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>
#include <QToolButton>
#include <limits>
#include <utility>

#include "app/display_text.h"
#include "app/qt_text.h"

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

// An eye, crossed out for "hide", from the icon theme or drawn in the text's
// colour when the theme has none.
QIcon EyeIcon(const QWidget& box, bool crossed) {
  const QIcon themed =
      QIcon::fromTheme(crossed ? QStringLiteral("view-hidden") : QStringLiteral("view-visible"));
  if (!themed.isNull()) return themed;
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(box.palette().color(QPalette::Text), 5));
  QPainterPath outline;
  outline.moveTo(4, 32);
  outline.quadTo(32, 2, 60, 32);
  outline.quadTo(32, 62, 4, 32);
  painter.drawPath(outline);
  painter.setBrush(box.palette().color(QPalette::Text));
  painter.drawEllipse(QPointF(32, 32), 9, 9);
  if (crossed) painter.drawLine(10, 56, 54, 8);
  painter.end();
  return QIcon(pixmap);
}

// A text longer than this shows a part of itself around the cursor: Qt lays
// out a line edit's whole text on every change, a quarter of a second for
// 1 MiB, where a part this size takes a few milliseconds.
constexpr std::size_t kLongestShownWhole = 16384;
constexpr std::size_t kShownPart = 8192;

}  // namespace

TextBox::TextBox(QWidget* parent) : QLineEdit(parent), symbols_(SymbolsFor(font())) {
  setMaxLength(std::numeric_limits<int>::max());  // cipher text can be long
  setAcceptDrops(false);                          // files dropped go to the window
  connect(this, &QLineEdit::textEdited, this, &TextBox::Edited);
  // The line edit puts the shown selection there itself; the exact one
  // replaces it as soon as it arrives.
  connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
          &TextBox::PutExactInPrimarySelection);
}

void TextBox::SetExact(const std::u16string& text) {
  exact_.Assign(text);
  select_on_first_focus_ = false;
  Redisplay(0);
}

void TextBox::AddVisibilityToggle() {
  QAction* toggle = addAction(EyeIcon(*this, true), QLineEdit::TrailingPosition);
  toggle->setObjectName(QStringLiteral("toggleVisibility"));
  toggle->setCheckable(true);
  toggle->setToolTip(tr("Hide the password"));
  // The box's own button takes no focus; this one is reached with Tab as well.
  for (QObject* shown : toggle->associatedObjects()) {
    if (auto* button = qobject_cast<QToolButton*>(shown)) visibility_toggle_ = button;
  }
  if (visibility_toggle_ != nullptr) {
    visibility_toggle_->setObjectName(QStringLiteral("toggleVisibilityButton"));
    visibility_toggle_->setFocusPolicy(Qt::TabFocus);
    visibility_toggle_->setAccessibleName(tr("Hide the password"));
  }
  connect(toggle, &QAction::toggled, this, [this, toggle](bool hidden) {
    setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    toggle->setIcon(EyeIcon(*this, !hidden));
    toggle->setToolTip(hidden ? tr("Show the password") : tr("Hide the password"));
    if (visibility_toggle_ != nullptr) visibility_toggle_->setAccessibleName(toggle->toolTip());
  });
}

void TextBox::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!select_on_first_focus_) return;
  select_on_first_focus_ = false;
  SelectWhole();
  // A click that brings the focus would put the cursor at the click instead.
  keep_selection_on_press_ = event->reason() == Qt::MouseFocusReason;
}

void TextBox::mousePressEvent(QMouseEvent* event) {
  whole_selected_ = false;
  if (std::exchange(keep_selection_on_press_, false)) {
    event->accept();
    return;
  }
  QLineEdit::mousePressEvent(event);
}

void TextBox::Redisplay(std::size_t exact_cursor) {
  const std::size_t size = exact_.View().size();
  part_start_ = 0;
  part_length_ = size;
  if (size > kLongestShownWhole) {
    part_length_ = kShownPart;
    part_start_ =
        std::min(exact_cursor - std::min(exact_cursor, kShownPart / 2), size - kShownPart);
  }
  shown_ = ToQString(ShownForm(exact_.View().substr(part_start_, part_length_), symbols_));
  setText(shown_);
  setCursorPosition(
      static_cast<int>(std::min(exact_cursor - std::min(exact_cursor, part_start_), part_length_)));
  whole_selected_ = false;
}

bool TextBox::ShowsPart() const {
  return part_length_ != exact_.View().size();
}

std::size_t TextBox::ExactCursor() const {
  return part_start_ + static_cast<std::size_t>(cursorPosition());
}

void TextBox::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    const ControlSymbols symbols = SymbolsFor(font());
    if (symbols != symbols_) {
      symbols_ = symbols;
      Redisplay(ExactCursor());
    }
  }
}

void TextBox::Edited(const QString& shown) {
  select_on_first_focus_ = false;
  const int cursor = cursorPosition();
  const std::u16string_view exact = exact_.View();
  // Select All over a part takes the whole text; the part's edit replaces it.
  const std::size_t start = whole_selected_ ? 0 : part_start_;
  const std::size_t end = whole_selected_ ? exact.size() : part_start_ + part_length_;
  const std::u16string part =
      ApplyEdit(exact.substr(part_start_, part_length_), ToU16(shown_), ToU16(shown), cursor);
  std::u16string edited;
  edited.reserve(start + part.size() + (exact.size() - end));
  edited.append(exact.substr(0, start)).append(part).append(exact.substr(end));
  exact_.Assign(edited);
  std::fill(edited.begin(), edited.end(), u'\0');  // it may be a password
  const std::size_t exact_cursor = start + static_cast<std::size_t>(cursor);
  part_start_ = start;
  part_length_ = part.size();
  whole_selected_ = false;
  const std::size_t size = exact_.View().size();
  const bool rebalance = size > kLongestShownWhole
                             ? part_length_ < kShownPart / 2 || part_length_ > 2 * kShownPart
                             : part_length_ != size;
  if (rebalance) {
    Redisplay(exact_cursor);
    return;
  }
  shown_ = ToQString(ShownForm(part, symbols_));
  if (shown_ != shown) {  // pasted control characters: show them as symbols
    setText(shown_);
    setCursorPosition(cursor);
  }
}

std::u16string TextBox::ExactSelection() const {
  if (whole_selected_ && static_cast<std::size_t>(selectedText().size()) == part_length_) {
    return std::u16string(exact_.View());
  }
  const auto start = part_start_ + static_cast<std::size_t>(selectionStart());
  const auto length = static_cast<std::size_t>(selectedText().size());
  return std::u16string(exact_.View().substr(start, length));
}

void TextBox::SelectWhole() {
  selectAll();
  whole_selected_ = ShowsPart();
}

bool TextBox::MovePartForKey(QKeyEvent* event) {
  if (!ShowsPart()) return false;
  const std::size_t size = exact_.View().size();
  const auto cursor = static_cast<std::size_t>(cursorPosition());
  if (event == QKeySequence::MoveToStartOfLine || event == QKeySequence::MoveToStartOfDocument) {
    Redisplay(0);
    return true;
  }
  if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::MoveToEndOfDocument) {
    Redisplay(size);
    return true;
  }
  // At an edge of the part, more text beyond: the part moves before the key acts.
  const bool backward = event->key() == Qt::Key_Left || event->key() == Qt::Key_Backspace;
  const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Delete;
  if ((backward && cursor == 0 && part_start_ > 0) ||
      (forward && cursor == part_length_ && part_start_ + part_length_ < size)) {
    Redisplay(ExactCursor());
  }
  return false;
}

void TextBox::CopyExact() {
  if (!hasSelectedText() || echoMode() != QLineEdit::Normal) return;
  QGuiApplication::clipboard()->setText(ToQString(ExactSelection()));
}

void TextBox::PutExactInPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !clipboard->ownsSelection() || !hasFocus() ||
      !hasSelectedText() || echoMode() != QLineEdit::Normal) {
    return;
  }
  const QString shown = selectedText();
  const QString exact = ToQString(ExactSelection());
  if (exact != shown && clipboard->text(QClipboard::Selection) == shown) {
    clipboard->setText(exact, QClipboard::Selection);
  }
}

void TextBox::CutExact() {
  CopyExact();
  if (!isReadOnly() && hasSelectedText()) del();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::SelectAll) {
    QLineEdit::keyPressEvent(event);  // also puts the selection where X11 pastes it from
    whole_selected_ = ShowsPart();
    return;
  }
  if (!event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
      event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
      event->matches(QKeySequence::Cut)) {
    // an edit: Select All's whole text is what it replaces
  } else if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift) {
    whole_selected_ = false;  // the cursor moves: the selection is the part's again
  }
  if (MovePartForKey(event)) {
    event->accept();
    return;
  }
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
  add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), [this] { SelectWhole(); });
  menu->popup(event->globalPos());
}

}  // namespace encdec::app
