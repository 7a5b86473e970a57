#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <string>

#include "app/display_text.h"

namespace encdec::app {

// A text box of several lines that holds its text exactly, control
// characters and code 0 included: a line feed shows as a line break, every
// other control character as a visible symbol (one character for one), so a
// pasted paragraph or age's armored text shows as its lines. Enter makes a
// new line; Ctrl+Enter asks for the box's action instead (Entered). Tab
// moves the focus on, as in the rest of the window.
//
// A long text (cipher text of a large input) shows the part around the
// cursor, which moves with it, so that typing stays quick; what the box
// holds, copies and replaces after Select All is still the whole text. Copy
// and cut put the exact text on the clipboard and in the primary selection.
class TextArea : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextArea(QWidget* parent = nullptr);

  const std::u16string& Exact() const { return exact_; }
  void SetExact(const std::u16string& text);
  // The part of the text the box shows: all of a short text.
  bool ShowsPart() const { return part_length_ < exact_.size(); }

 signals:
  // Ctrl+Enter (or Ctrl+Return) was pressed.
  void Entered();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Edited();
  // Shows the text, or for a long one the part around exact_cursor, and
  // puts the cursor there.
  void Redisplay(std::size_t exact_cursor);
  std::size_t ExactCursor() const;
  // The exact positions of the selection, or of the cursor twice.
  std::pair<std::size_t, std::size_t> ExactSelection() const;
  // Replaces the selection (or all, after Select All) with text.
  void ReplaceSelection(const std::u16string& text);
  // Moves the shown part before a key that would go past its edge; true when
  // the key is done with.
  bool MovePartForKey(QKeyEvent* event);

  std::u16string exact_;
  ControlSymbols symbols_;
  // What the document held after the last change the box knows of.
  std::u16string shown_;
  std::size_t part_start_ = 0;
  std::size_t part_length_ = 0;
  // Select All of a text shown in part: copy, cut and typing take it whole.
  bool whole_selected_ = false;
  bool updating_ = false;
};

}  // namespace encdec::app
