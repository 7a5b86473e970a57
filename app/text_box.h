#pragma once

#include <QLineEdit>
#include <string>

#include "text/display_text.h"

namespace encdec::app {

// A single-line text box that holds its text exactly, control characters and
// code 0 included, and shows those characters as visible symbols (Control
// Pictures where the fonts have them). Copy and cut put the exact text on the
// clipboard.
class TextBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr);

  const std::u16string& Exact() const { return exact_; }
  void SetExact(const std::u16string& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Edited(const QString& shown);
  void CopyExact();
  void CutExact();
  void Redisplay();

  std::u16string exact_;
  ControlSymbols symbols_;
  QString shown_;
};

}  // namespace encdec::app
