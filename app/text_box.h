#pragma once

#include <QLineEdit>
#include <string>

#include "secure/secret.h"
#include "text/display_text.h"

namespace encdec::app {

// A single-line text box that holds its text exactly, control characters and
// code 0 included, and shows those characters as visible symbols (Control
// Pictures where the fonts have them). Copy and cut put the exact text on the
// clipboard, and a selection puts it in the primary selection (X11's
// middle-click paste).
class TextBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr);

  std::u16string_view Exact() const { return exact_.View(); }
  // Sets the text; a text set later is no longer the starting text.
  void SetExact(const std::u16string& text);

  // The text is a starting text: the first focus selects all of it, so that
  // typing replaces it rather than adding to it.
  void SelectAllOnFirstFocus() { select_on_first_focus_ = true; }
  // A button inside the box that hides and shows its text (shown at first),
  // for the password; reached with Tab after the box.
  void AddVisibilityToggle();
  QWidget* VisibilityToggle() const { return visibility_toggle_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Edited(const QString& shown);
  std::u16string ExactSelection() const;
  void CopyExact();
  void CutExact();
  void PutExactInPrimarySelection();
  void Redisplay();

  // In memory that is wiped when it changes or goes: the box may hold a password.
  SecretText exact_;
  ControlSymbols symbols_;
  QString shown_;
  bool select_on_first_focus_ = false;
  bool keep_selection_on_press_ = false;
  QWidget* visibility_toggle_ = nullptr;
};

}  // namespace encdec::app
