#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/toolkit.h"

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace encdec::app {

// "Convert to age": the files and folders to convert, and optionally a
// password list and a report file. Every control is reachable by its access
// key; Convert is enabled while there is something to convert.
class ConversionDialog : public QDialog {
  Q_OBJECT

 public:
  // pick: the window's file dialog (files, a folder, or a file to write).
  using Picker = std::function<std::vector<std::filesystem::path>(const OpenRequest&)>;
  ConversionDialog(const ConversionChoice& choice, Picker pick, QWidget* parent = nullptr);

  // What the dialog holds now.
  ConversionChoice Choice() const;

 private:
  void AddSources(const std::vector<std::filesystem::path>& sources);
  void PickInto(QLineEdit* field, const OpenRequest& request);
  void UpdateConvertButton();

  Picker pick_;
  QListWidget* sources_;
  QPushButton* remove_;
  QLineEdit* password_list_;
  QLineEdit* report_;
  QDialogButtonBox* buttons_;
};

}  // namespace encdec::app
