#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/name_only_icons.h"
#include "app/toolkit.h"

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace encdec::app {

class TextArea;
class TextBox;

// The main window on Qt Widgets: its controls in layouts that follow the
// font and the window's size, and the toolkit operations its logic calls. Events go to the handlers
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
  using AskHook = std::function<FileAction(const std::u16string& question, bool offer_convert)>;
  using ReplaceHook = std::function<ReplaceAction(const std::u16string& question, bool for_all)>;
  using QuestionHook = std::function<bool(const std::u16string& text, const std::u16string& title)>;
  using ConversionHook = std::function<void(ConversionAssistant& assistant)>;
  using PassphraseHook = std::function<std::optional<SecretBytes>(const std::u16string& prompt)>;
  void SetMessageBoxHook(MessageBoxHook hook) { message_box_hook_ = std::move(hook); }
  void SetOpenHook(OpenHook hook) { open_hook_ = std::move(hook); }
  void SetAskHook(AskHook hook) { ask_hook_ = std::move(hook); }
  void SetReplaceHook(ReplaceHook hook) { replace_hook_ = std::move(hook); }
  void SetQuestionHook(QuestionHook hook) { question_hook_ = std::move(hook); }
  void SetConversionHook(ConversionHook hook) { conversion_hook_ = std::move(hook); }
  void SetPassphraseHook(PassphraseHook hook) { passphrase_hook_ = std::move(hook); }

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
  FileAction AskFileAction(const std::u16string& question, bool offer_convert) override;
  ReplaceAction AskReplace(const std::u16string& question, bool for_all) override;
  void ShowConversionAssistant(ConversionAssistant& assistant) override;
  void OpenFile(const std::filesystem::path& file) override;
  std::optional<SecretBytes> AskPassphraseFromWorker(const std::u16string& prompt) override;
  bool AskYesNo(const std::u16string& text, const std::u16string& title) override;
  void ShowProgress(bool visible) override;
  void SetProgress(int percent) override;
  void SetStatus(const std::u16string& text) override;
  void SetProtection(const std::u16string& text) override;
  // Tells a screen reader a result or an error, without moving the focus.
  void Announce(const QString& text);
  void RunInBackground(std::function<void()> work, std::function<void()> done) override;
  void PostToUi(std::function<void()> call) override;
  void WaitForBackground() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void ConnectEvents();
  // Calls the handler registered for a control, if any.
  void Notify(Control control);
  QWidget* Widget(Control control) const;
  // The parent of a dialog the window opens: the modal dialog open, if any.
  QWidget* DialogParent();
  TextBox* Box(Control box) const;
  TextArea* Area(Control box) const;
  void JoinWorker();
  // The modal passphrase dialog, on the window's thread.
  std::optional<SecretBytes> AskPassphrase(const std::u16string& prompt);
  using PassphraseAnswer = std::promise<std::optional<SecretBytes>>;
  // Gives the worker waiting for a passphrase its answer, once.
  void Answer(const std::shared_ptr<PassphraseAnswer>& answer, std::optional<SecretBytes> typed);

  std::map<Control, std::function<void()>> click_handlers_;
  std::function<void(const std::vector<std::filesystem::path>&)> drop_handler_;
  std::function<void()> close_handler_;
  QWidget* client_ = nullptr;
  QComboBox* algorithm_list_;
  TextArea* input_text_;
  TextArea* output_text_;
  QPushButton* encrypt_text_;
  QPushButton* decrypt_text_;
  QPushButton* swap_;
  TextBox* password_;
  QPushButton* encrypt_file_;
  QPushButton* decrypt_file_;
  QPushButton* convert_file_;
  QToolButton* age_keys_;
  QAction* age_recipients_;
  QAction* age_identity_;
  QAction* forget_age_keys_;
  QLabel* protection_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* cancel_;

  MessageBoxHook message_box_hook_;
  OpenHook open_hook_;
  AskHook ask_hook_;
  ReplaceHook replace_hook_;
  QuestionHook question_hook_;
  ConversionHook conversion_hook_;
  PassphraseHook passphrase_hook_;
  NameOnlyIcons icons_;
  QString last_folder_;
  std::thread worker_;
  // The worker's question for a passphrase, while one waits; and whether the
  // window is waiting for the worker (which must then not wait for it).
  std::mutex passphrase_mutex_;
  std::shared_ptr<PassphraseAnswer> pending_passphrase_;
  bool joining_worker_ = false;
};

}  // namespace encdec::app
