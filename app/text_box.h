#pragma once

#include <QLineEdit>
#include <string>

#include "app/display_text.h"
#include "secure/secret.h"

namespace encdec::app {

// Control Pictures when the font, or a font the system falls back to, draws
// them; a box otherwise.
ControlSymbols SymbolsFor(const QFont& font);

// A single-line text box that holds its text exactly, control characters and
// code 0 included, and shows those characters as visible symbols (Control
// Pictures where the fonts have them). A long text (cipher text of a large
// input) shows the part around the cursor, which moves with it, so that
// typing stays quick. Copy and cut put the exact text on the
// clipboard, and a selection puts it in the primary selection (X11's
// middle-click paste).
//
// A hidden text (a password) is held in the wiping container only: the line
// edit holds as many mask characters, and the box edits the exact text
// itself (typing, deleting, pasting), so that no character of it reaches the
// line edit's text or its undo history. A text shown is wiped where the line
// edit holds it when it is hidden again, changed, or the box goes.
class TextBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr);
  ~TextBox() override;
  TextBox(const TextBox&) = delete;
  TextBox& operator=(const TextBox&) = delete;

  std::u16string_view Exact() const { return exact_.View(); }
  // Sets the text; a text set later is no longer the starting text.
  void SetExact(const std::u16string& text);

  // The text is a starting text: the first focus selects all of it, so that
  // typing replaces it rather than adding to it.
  void SelectAllOnFirstFocus() { select_on_first_focus_ = true; }
  // A button inside the box that shows and hides its text (hidden at first),
  // for the password; reached with Tab after the box.
  void AddVisibilityToggle();
  QWidget* VisibilityToggle() const { return visibility_toggle_; }
  // Hides the text behind mask characters, or shows it again.
  void SetHidden(bool hidden);
  bool Hidden() const { return hidden_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Edited(const QString& shown);
  std::u16string ExactSelection() const;
  void CopyExact();
  void CutExact();
  void PutExactInPrimarySelection();
  // Shows the text, or for a long one the part around exact_cursor, and
  // puts the cursor there.
  void Redisplay(std::size_t exact_cursor);
  bool ShowsPart() const;
  std::size_t ExactCursor() const;
  // Selects all of the text, also of a long one only partly shown.
  void SelectWhole();
  // Moves the shown part for a key that goes past its edge; true when the key
  // is done with (Home, End).
  bool MovePartForKey(QKeyEvent* event);
  // The edits of a hidden text, made on the exact text; true when the key is
  // done with. Keys that only move the cursor or the selection are left to
  // the line edit.
  bool EditHidden(QKeyEvent* event);
  // Replaces the characters from start to end of a hidden text with
  // inserted, the cursor after them.
  void ReplaceHidden(std::size_t start, std::size_t end, std::u16string_view inserted);
  // Replaces the selection of a hidden text, or inserts at the cursor.
  void InsertHidden(std::u16string_view inserted);
  void PasteExact();
  void DeleteSelection();
  // Puts as many mask characters as the text has in the line edit.
  void ShowMasks(std::size_t exact_cursor);
  // Wipes the shown form where the line edit holds it, then lets it go.
  void WipeShown();

  // In memory that is wiped when it changes or goes: the box may hold a password.
  SecretText exact_;
  ControlSymbols symbols_;
  QString shown_;
  // The part of the exact text the line edit holds: all of a short text.
  std::size_t part_start_ = 0;
  std::size_t part_length_ = 0;
  // Select All of a text shown in part: copy, cut and typing take it whole.
  bool whole_selected_ = false;
  bool select_on_first_focus_ = false;
  bool keep_selection_on_press_ = false;
  bool hidden_ = false;
  QWidget* visibility_toggle_ = nullptr;
};

}  // namespace encdec::app
