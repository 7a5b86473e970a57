#include "app/text_box.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/display_text.h"
#include "app/qt_text.h"

namespace encdec::app {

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

namespace {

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

// What a hidden text's line edit holds for each of its characters.
constexpr QChar kMask{0x25CF};  // ●

// Zeroes a QString's characters where they lie. The line edit keeps the
// very buffer of the text it was given (QString shares it), so this clears
// its copy as well; QString::data() would first copy a shared buffer and
// clear only the copy.
void WipeInPlace(const QString& text) {
  // Text in read-only memory (a literal's) holds nothing typed.
  if (text.isEmpty() || !text.data_ptr().isMutable()) return;
  SecureWipe(const_cast<QChar*>(text.constData()), sizeof(QChar) * text.size());
}

// Zeroes a QString's characters after copying a shared buffer: for text that
// others keep as well (the clipboard's), whose own copy is theirs to keep.
void WipeOwnCopy(QString& text) {
  if (text.isEmpty()) return;
  SecureWipe(text.data(), sizeof(QChar) * text.size());
}

void WipeInPlace(std::u16string& text) {
  SecureWipe(text.data(), sizeof(char16_t) * text.size());
}

// Whether a key's text is for the box: printable characters typed without
// Control (Control with a letter gives a control character, or a shortcut).
bool TypesText(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty() || (event.modifiers() & Qt::ControlModifier)) return false;
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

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

TextBox::~TextBox() {
  WipeShown();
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
    SetHidden(hidden);
    toggle->setIcon(EyeIcon(*this, !hidden));
    toggle->setToolTip(hidden ? tr("Show the password") : tr("Hide the password"));
    if (visibility_toggle_ != nullptr) visibility_toggle_->setAccessibleName(toggle->toolTip());
  });
  // Hidden at first: someone may be looking at the screen.
  toggle->setChecked(true);
}

void TextBox::SetHidden(bool hidden) {
  if (hidden == hidden_ && echoMode() == (hidden ? QLineEdit::Password : QLineEdit::Normal)) {
    return;
  }
  const std::size_t cursor = ExactCursor();
  hidden_ = hidden;
  setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  Redisplay(cursor);
}

void TextBox::WipeShown() {
  WipeInPlace(shown_);
  shown_.clear();
}

void TextBox::ShowMasks(std::size_t exact_cursor) {
  WipeShown();
  part_start_ = 0;
  part_length_ = exact_.View().size();
  shown_ = QString(static_cast<qsizetype>(part_length_), kMask);
  setText(shown_);  // which also clears the undo history
  setCursorPosition(static_cast<int>(std::min(exact_cursor, part_length_)));
  whole_selected_ = false;
}

void TextBox::ReplaceHidden(std::size_t start, std::size_t end, std::u16string_view inserted) {
  const std::u16string_view exact = exact_.View();
  start = std::min(start, exact.size());
  end = std::clamp(end, start, exact.size());
  std::u16string edited;
  edited.reserve(exact.size() - (end - start) + inserted.size());
  edited.append(exact.substr(0, start)).append(inserted).append(exact.substr(end));
  exact_.Assign(edited);
  WipeInPlace(edited);
  select_on_first_focus_ = false;
  ShowMasks(start + inserted.size());
}

void TextBox::InsertHidden(std::u16string_view inserted) {
  if (isReadOnly()) return;
  if (hasSelectedText()) {
    const auto start = static_cast<std::size_t>(selectionStart());
    ReplaceHidden(start, start + static_cast<std::size_t>(selectedText().size()), inserted);
  } else {
    ReplaceHidden(ExactCursor(), ExactCursor(), inserted);
  }
}

void TextBox::PasteExact() {
  if (!hidden_) {
    paste();
    return;
  }
  QString pasted = QGuiApplication::clipboard()->text();
  InsertHidden(ToU16View(pasted));
  WipeOwnCopy(pasted);
}

void TextBox::DeleteSelection() {
  if (hidden_) {
    if (hasSelectedText()) InsertHidden({});
  } else {
    del();
  }
}

bool TextBox::EditHidden(QKeyEvent* event) {
  if (!hidden_) return false;
  const auto cursor = static_cast<std::size_t>(cursorPosition());
  const std::size_t size = exact_.View().size();
  if (event == QKeySequence::Paste) {
    PasteExact();
  } else if (event == QKeySequence::Cut || event == QKeySequence::Delete ||
             event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    // Nothing hidden goes to the clipboard: cutting deletes.
    if (isReadOnly()) return true;
    if (hasSelectedText()) {
      InsertHidden({});
    } else if (event == QKeySequence::DeleteStartOfWord) {
      ReplaceHidden(0, cursor, {});
    } else if (event == QKeySequence::DeleteEndOfWord) {
      ReplaceHidden(cursor, size, {});
    } else if (event->key() == Qt::Key_Backspace && cursor > 0) {
      ReplaceHidden(cursor - 1, cursor, {});
    } else if (event->key() == Qt::Key_Delete && cursor < size) {
      ReplaceHidden(cursor, cursor + 1, {});
    }
  } else if (event == QKeySequence::Copy || event == QKeySequence::Undo ||
             event == QKeySequence::Redo) {
    // Nothing to copy, and no history of a hidden text.
  } else if (TypesText(*event)) {
    // The key's text, where the event holds it, is wiped once taken.
    const QString typed = event->text();
    InsertHidden(ToU16View(typed));
    WipeInPlace(typed);
  } else {
    return false;
  }
  event->accept();
  return true;
}

void TextBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!hidden_) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // Only what the input method commits counts; nothing is composed in view.
  if (!event->commitString().isEmpty()) {
    InsertHidden(ToU16View(event->commitString()));
    WipeInPlace(event->commitString());
  }
  event->accept();
}

void TextBox::mouseReleaseEvent(QMouseEvent* event) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hidden_ && event->button() == Qt::MiddleButton) {
    // X11's middle-click paste, made on the exact text.
    if (clipboard->supportsSelection() && !isReadOnly()) {
      deselect();
      setCursorPosition(cursorPositionAt(event->position().toPoint()));
      QString pasted = clipboard->text(QClipboard::Selection);
      InsertHidden(ToU16View(pasted));
      WipeOwnCopy(pasted);
    }
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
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
  if (hidden_) {
    ShowMasks(exact_cursor);
    return;
  }
  WipeShown();
  const std::size_t size = exact_.View().size();
  part_start_ = 0;
  part_length_ = size;
  if (size > kLongestShownWhole) {
    part_length_ = kShownPart;
    part_start_ =
        std::min(exact_cursor - std::min(exact_cursor, kShownPart / 2), size - kShownPart);
  }
  std::u16string shown = ShownForm(exact_.View().substr(part_start_, part_length_), symbols_);
  shown_ = ToQString(shown);
  WipeInPlace(shown);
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
  // The text may be a password: what is made of it here is wiped.
  std::u16string part = ApplyEdit(exact.substr(part_start_, part_length_), ToU16View(shown_),
                                  ToU16View(shown), cursor);
  std::u16string edited;
  edited.reserve(start + part.size() + (exact.size() - end));
  edited.append(exact.substr(0, start)).append(part).append(exact.substr(end));
  exact_.Assign(edited);
  WipeInPlace(edited);
  if (hidden_) {
    // An edit the box did not make itself (an action of the line edit's
    // own): its characters leave the line edit at once.
    WipeInPlace(part);
    WipeInPlace(shown);
    ShowMasks(start + static_cast<std::size_t>(cursor));
    return;
  }
  const std::size_t exact_cursor = start + static_cast<std::size_t>(cursor);
  part_start_ = start;
  part_length_ = part.size();
  whole_selected_ = false;
  const std::size_t size = exact_.View().size();
  const bool rebalance = size > kLongestShownWhole
                             ? part_length_ < kShownPart / 2 || part_length_ > 2 * kShownPart
                             : part_length_ != size;
  if (rebalance) {
    WipeInPlace(part);
    Redisplay(exact_cursor);
    return;
  }
  // The line edit's text before the edit was copied by the edit: its old
  // buffer is held by shown_ alone, and wiped here.
  WipeShown();
  std::u16string symbols = ShownForm(part, symbols_);
  WipeInPlace(part);
  if (ToU16View(shown) == symbols) {
    shown_ = shown;  // shares the line edit's buffer, to be wiped with it
  } else {           // pasted control characters: show them as symbols
    shown_ = ToQString(symbols);
    setText(shown_);
    setCursorPosition(cursor);
  }
  WipeInPlace(symbols);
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
  std::u16string selection = ExactSelection();
  QGuiApplication::clipboard()->setText(ToQString(selection));
  WipeInPlace(selection);
}

void TextBox::PutExactInPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !clipboard->ownsSelection() || !hasFocus() ||
      !hasSelectedText() || echoMode() != QLineEdit::Normal) {
    return;
  }
  QString shown = selectedText();
  std::u16string exact = ExactSelection();
  if (ToU16View(shown) != exact && clipboard->text(QClipboard::Selection) == shown) {
    clipboard->setText(ToQString(exact), QClipboard::Selection);
  }
  WipeInPlace(exact);
}

void TextBox::CutExact() {
  CopyExact();
  if (!isReadOnly() && hasSelectedText()) DeleteSelection();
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
  if (EditHidden(event)) return;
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
  const bool history = editable && !hidden_;
  add(tr("&Undo"), QKeySequence::Undo, history && isUndoAvailable(), [this] { undo(); });
  add(tr("&Redo"), QKeySequence::Redo, history && isRedoAvailable(), [this] { redo(); });
  menu->addSeparator();
  add(tr("Cu&t"), QKeySequence::Cut, editable && selected, [this] {
    CutExact();
  })->setObjectName(QStringLiteral("edit-cut"));
  add(tr("&Copy"), QKeySequence::Copy, selected, [this] {
    CopyExact();
  })->setObjectName(QStringLiteral("edit-copy"));
  add(tr("&Paste"), QKeySequence::Paste,
      editable && !QGuiApplication::clipboard()->text().isEmpty(), [this] { PasteExact(); });
  add(tr("Delete"), QKeySequence::Delete, editable && selected, [this] { DeleteSelection(); });
  menu->addSeparator();
  add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), [this] { SelectWhole(); });
  menu->popup(event->globalPos());
}

}  // namespace encdec::app
