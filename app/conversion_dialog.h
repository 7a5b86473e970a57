#pragma once

#include <QWizard>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/toolkit.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace encdec::app {

class ConversionAssistant;
class TextBox;

// "Convert to age" as steps: what to convert, the old passwords, the new
// protection, a trial run that writes nothing, the conversion, and its
// result. The pages show what the assistant logic holds and hand the user's
// entries to it; errors show on the page, the entries kept.
class ConversionWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { kSources, kPasswords, kProtection, kPreview, kProgress, kResult };
  // pick: the window's file dialog; open: opens a file in the desktop's program;
  // announce: tells a screen reader a result.
  using Picker = std::function<std::vector<std::filesystem::path>(const OpenRequest&)>;
  ConversionWizard(ConversionAssistant& assistant, Picker pick,
                   std::function<void(const std::filesystem::path&)> open,
                   std::function<void(const QString&)> announce, QWidget* parent = nullptr);

  bool validateCurrentPage() override;
  int nextId() const override;
  void reject() override;

 protected:
  void initializePage(int id) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWizardPage* MakeSourcesPage();
  QWizardPage* MakePasswordsPage();
  QWizardPage* MakeProtectionPage();
  QWizardPage* MakePreviewPage();
  QWizardPage* MakeProgressPage();
  QWizardPage* MakeResultPage();
  void AddSources(const std::vector<std::filesystem::path>& sources);
  void AddPasswordEntry();
  void TakePasswords();
  void TakeProtection();
  void ShowProtection();
  void ShowPreview();
  void ShowResult();
  // Shows an error on the current page and tells a screen reader.
  void ShowError(QLabel* label, const std::u16string& text);
  // Puts the focus where the step's typing goes.
  void FocusStep(int id);

  ConversionAssistant& assistant_;
  Picker pick_;
  std::function<void(const std::filesystem::path&)> open_;
  std::function<void(const QString&)> announce_;
  QListWidget* sources_ = nullptr;
  QPushButton* remove_source_ = nullptr;
  QLabel* sources_error_ = nullptr;
  QVBoxLayout* password_rows_ = nullptr;
  std::vector<TextBox*> password_boxes_;
  QLabel* password_file_ = nullptr;
  QComboBox* algorithm_ = nullptr;
  QLabel* passwords_error_ = nullptr;
  QRadioButton* use_passphrase_ = nullptr;
  QRadioButton* use_keys_ = nullptr;
  TextBox* passphrase_ = nullptr;
  TextBox* passphrase_again_ = nullptr;
  QLabel* keys_ = nullptr;
  QLabel* protection_summary_ = nullptr;
  QLabel* protection_error_ = nullptr;
  QLabel* preview_ = nullptr;
  QCheckBox* accept_unverified_ = nullptr;
  QLabel* preview_error_ = nullptr;
  bool preview_ready_ = false;
  QProgressBar* progress_ = nullptr;
  QLabel* progress_text_ = nullptr;
  bool converted_ = false;
  QLabel* result_ = nullptr;
  QPushButton* open_report_ = nullptr;
};

}  // namespace encdec::app
