#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "app/name_only_icons.h"
#include "app/toolkit.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace encdec::app {

class TextBox;

// The main window on Qt Widgets: its controls laid out as the form places
// them, and the toolkit operations its logic calls. Events go to the handlers
// the logic registered.
class MainWindow : public QMainWindow, public Toolkit {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Dialogs the tests answer instead of a user.
  using MessageBoxHook = std::function<void(const std::u16string& text, const std::u16string& title,
                                            MessageIcon, const std::u16string& details)>;
  using OpenHook = std::function<std::vector<std::filesystem::path>(const OpenRequest&)>;
  using AskHook = std::function<FileAction(const std::filesystem::path&)>;
  using AskSeveralHook = std::function<FileAction(const std::vector<std::filesystem::path>&)>;
  using QuestionHook = std::function<bool(const std::u16string& text, const std::u16string& title)>;
  void SetMessageBoxHook(MessageBoxHook hook) { message_box_hook_ = std::move(hook); }
  void SetOpenHook(OpenHook hook) { open_hook_ = std::move(hook); }
  void SetAskHook(AskHook hook) { ask_hook_ = std::move(hook); }
  void SetAskSeveralHook(AskSeveralHook hook) { ask_several_hook_ = std::move(hook); }
  void SetQuestionHook(QuestionHook hook) { question_hook_ = std::move(hook); }

  // How much the twip layout is enlarged so that every caption fits the
  // font: 1 for a small font, more for a larger one, at any screen scale.
  double LayoutScale() const { return scale_; }

  // Toolkit.
  void OnClick(Control control, std::function<void()> handler) override;
  void OnFilesDropped(
      std::function<void(const std::vector<std::filesystem::path>&)> handler) override;
  void OnClose(std::function<void()> handler) override;
  std::u16string Text(Control box) const override;
  void SetText(Control box, const std::u16string& text) override;
  SecretText Password() const override;
  void AddItem(const std::u16string& item) override;
  void InsertItem(int index, const std::u16string& item) override;
  int ListIndex() const override;
  void SetListIndex(int index) override;
  std::u16string ItemText(int index) const override;
  void SetFocus(Control control) override;
  void SetEnabled(Control control, bool enabled) override;
  void MessageBox(const std::u16string& text, const std::u16string& title, MessageIcon icon,
                  const std::u16string& details) override;
  std::vector<std::filesystem::path> ShowOpen(const OpenRequest& request) override;
  FileAction AskFileAction(const std::filesystem::path& file) override;
  FileAction AskFilesAction(const std::vector<std::filesystem::path>& dropped) override;
  bool AskYesNo(const std::u16string& text, const std::u16string& title) override;
  void ShowProgress(bool visible) override;
  void SetProgress(int percent) override;
  void SetStatus(const std::u16string& text) override;
  void RunInBackground(std::function<void()> work, std::function<void()> done) override;
  void PostToUi(std::function<void()> call) override;
  void WaitForBackground() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  double FittingScale() const;
  void LayOut();
  void ConnectEvents();
  // Calls the handler registered for a control, if any.
  void Notify(Control control);
  QWidget* Widget(Control control) const;
  TextBox* Box(Control box) const;
  void JoinWorker();
  // The question "encrypt or decrypt?", with the window's algorithm.
  FileAction AskAction(const QString& text);

  std::map<Control, std::function<void()>> click_handlers_;
  std::function<void(const std::vector<std::filesystem::path>&)> drop_handler_;
  std::function<void()> close_handler_;
  QWidget* client_ = nullptr;
  QComboBox* algorithm_list_;
  TextBox* input_text_;
  TextBox* output_text_;
  QPushButton* encrypt_text_;
  QPushButton* decrypt_text_;
  QPushButton* swap_;
  TextBox* password_;
  QPushButton* encrypt_file_;
  QPushButton* decrypt_file_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  // The controls with their places on the form, in twips.
  std::vector<std::pair<QWidget*, QRect>> placed_;
  double scale_ = 1.0;

  MessageBoxHook message_box_hook_;
  OpenHook open_hook_;
  AskHook ask_hook_;
  AskSeveralHook ask_several_hook_;
  QuestionHook question_hook_;
  NameOnlyIcons icons_;
  QString last_folder_;
  std::thread worker_;
};

}  // namespace encdec::app
