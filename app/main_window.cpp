/*
 * The main window of an encrypt and decrypt tool. It builds the controls and a status bar holding
 * a progress bar and a Cancel button, and turns each click, Enter and file drop into a call to a
 * handler that the caller registers through OnClick, OnFilesDropped and OnClose. The caller reads
 * and sets controls through std::u16string getters and setters. Each question the window asks
 * (message, file dialog, file action, replace, yes/no, passphrase, conversion assistant) goes to
 * its hook when one is set, else to a modal Qt dialog over DialogParent. Work runs on one worker
 * thread at a time; its completion and any passphrase prompt come back to the UI thread as queued
 * calls, and WaitForBackground releases a worker blocked on a passphrase before joining it.
 */
#include "app/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/conversion_dialog.h"
#include "app/display_text.h"
#include "app/folders.h"
#include "app/name_filters.h"
#include "app/qt_text.h"
#include "app/text_area.h"
#include "app/text_box.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec::app {

namespace {

// The most lines a message box shows under its text; more go into its details.
constexpr int kMostDetailLines = 12;

// Goes through QFile::encodeName, so the path holds the bytes the file system uses for the name
// rather than a guessed conversion.
std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// The inverse of ToPath: the path's native byte string decoded back into a QString with
// QFile::decodeName.
QString FromPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A status line that shortens a long text in the middle instead of widening
// the window; the whole text is in its tooltip.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Paints the text itself instead of through QLabel, elided in the middle to the contents width,
  // so a long path keeps its start and its file name with an ellipsis between. text() still holds
  // the whole string, and the tooltip is built from it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
};

// Qt takes a text that looks like HTML for rich text; a file name such as
// "<b>x<!--" would then hide what follows it. Boxes show their texts as they are.
void ShowPlain(QMessageBox& box) {
  // Only finds labels that exist when it is called, so every caller runs it after the box's texts
  // are set and before exec.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

// A tooltip always shows rich text when it looks like HTML: the text goes
// escaped, its lines kept.
QString PlainToolTip(const QString& text) {
  // pre-wrap keeps the newlines and runs of spaces that HTML would otherwise collapse. For
  // example, "a<b" followed by a new line and "c" shows as typed, with the "<" escaped to "&lt;".
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// What a screen reader says of a control: its name, and what it does.
void Describe(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
}

QPushButton* MakeButton(QWidget* parent, const char* object_name, const QString& caption,
                        const QString& description) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(object_name));
  // The accessible name is the caption without its mnemonic marker: "Decrypt F&ile" is read as
  // "Decrypt File".
  Describe(button, QString(caption).remove(QLatin1Char('&')), description);
  button->setToolTip(description);
  return button;
}

// A text box of several lines, empty, its caption shown as a hint until
// something is typed; a few lines high, and taking the room the window gives.
TextArea* MakeArea(QWidget* parent, const char* object_name, const QString& hint) {
  auto* box = new TextArea(parent);
  box->setObjectName(QLatin1String(object_name));
  box->setPlaceholderText(hint);
  // Minimum height is four line spacings, plus the frame above and below, plus the document margin
  // at top and bottom. With a line spacing of 17, a frame of 1 and a margin of 4, that is 68 + 2 +
  // 8 = 78 pixels.
  const int lines = 4;
  box->setMinimumHeight(box->fontMetrics().lineSpacing() * lines + 2 * box->frameWidth() +
                        static_cast<int>(2 * box->document()->documentMargin()));
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

// The algorithm list as a screen reader meets it: named "Algorithm" (on
// Linux Qt names a list by its chosen item), with the chosen item as its
// value and in its description.
class AlgorithmListAccessible : public QAccessibleWidget {
 public:
  explicit AlgorithmListAccessible(QWidget* list)
      : QAccessibleWidget(list, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    // The static_cast holds because AlgorithmListFactory builds this class only for a QComboBox.
    const auto* list = static_cast<const QComboBox*>(widget());
    switch (kind) {
      case QAccessible::Name:
        return list->accessibleName();
      case QAccessible::Value:
        return list->currentText();
      case QAccessible::Description:
        // For example, "Algorithm: <chosen item>. The algorithm to encrypt or decrypt with; age is
        // the modern format".
        return QStringLiteral("%1: %2. %3")
            .arg(list->accessibleName(), list->currentText(), list->accessibleDescription());
      default:
        return QAccessibleWidget::text(kind);
    }
  }
};

QAccessibleInterface* AlgorithmListFactory(const QString& class_name, QObject* object) {
  // Returning nullptr leaves every other object to Qt's other factories and default interfaces.
  // Only the combo box whose object name is "algorithmList" gets the custom interface.
  if (class_name != QLatin1String("QComboBox") || object == nullptr ||
      object->objectName() != QLatin1String("algorithmList")) {
    return nullptr;
  }
  return new AlgorithmListAccessible(static_cast<QWidget*>(object));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  // A function-local static, so the factory is installed once per process however many windows are
  // built; the cast below only silences the unused-variable warning.
  static const bool factory_installed = [] {
    QAccessible::installFactory(AlgorithmListFactory);
    return true;
  }();
  (void)factory_installed;
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Encryption / Decryption"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("encdec-gui")));
  setAcceptDrops(true);
  // Controls must exist before ConnectEvents wires their signals.
  CreateControls();
  ConnectEvents();
}

MainWindow::~MainWindow() {
  // Joins the worker so its thread, which captures this, is finished before the window goes;
  // destroying a joinable std::thread would call std::terminate.
  JoinWorker();
}

void MainWindow::CreateControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  setCentralWidget(client_);

  algorithm_list_ = new QComboBox(client_);
  algorithm_list_->setObjectName(QStringLiteral("algorithmList"));
  algorithm_list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Describe(algorithm_list_, tr("Algorithm"),
           tr("The algorithm to encrypt or decrypt with; age is the modern format"));
  password_ = new TextBox(client_);
  password_->setObjectName(QStringLiteral("password"));
  // A hint, not a value: an untouched box holds no password.
  password_->setPlaceholderText(QStringLiteral("Password"));
  password_->AddVisibilityToggle();
  Describe(password_, tr("Password"),
           tr("The password every action uses; Enter repeats the last action"));
  age_keys_ = new QToolButton(client_);
  age_keys_->setObjectName(QStringLiteral("ageKeys"));
  age_keys_->setText(tr("age &Keys"));
  // InstantPopup opens the menu on any press, since the button has no action of its own;
  // StrongFocus lets it take focus both by Tab and by click.
  age_keys_->setPopupMode(QToolButton::InstantPopup);
  age_keys_->setFocusPolicy(Qt::StrongFocus);
  Describe(age_keys_, tr("age keys"),
           tr("Use an age recipients file or identity file instead of a passphrase"));
  auto* keys_menu = new QMenu(age_keys_);
  keys_menu->setObjectName(QStringLiteral("ageKeysMenu"));
  age_recipients_ = keys_menu->addAction(tr("Encrypt to a &Recipients File…"));
  age_recipients_->setObjectName(QStringLiteral("ageRecipients"));
  age_identity_ = keys_menu->addAction(tr("Decrypt with an &Identity File…"));
  age_identity_->setObjectName(QStringLiteral("ageIdentity"));
  forget_age_keys_ = keys_menu->addAction(tr("&Forget the Keys (Use the Passphrase)"));
  forget_age_keys_->setObjectName(QStringLiteral("forgetAgeKeys"));
  age_keys_->setMenu(keys_menu);

  input_text_ = MakeArea(client_, "inputText", QStringLiteral("In"));
  Describe(input_text_, tr("Input text"),
           tr("The text to encrypt or decrypt; Enter makes a new line, Ctrl+Enter encrypts"));
  output_text_ = MakeArea(client_, "outputText", QStringLiteral("Out"));
  Describe(output_text_, tr("Output text"), tr("The result of Encrypt or Decrypt"));
  protection_ = new QLabel(client_);
  protection_->setObjectName(QStringLiteral("protection"));
  // Plain text, so a protection text that looks like HTML is shown as it is.
  protection_->setTextFormat(Qt::PlainText);
  protection_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  // Reached with Tab, so that a screen reader reads it in the window's order.
  protection_->setFocusPolicy(Qt::StrongFocus);
  encrypt_text_ = MakeButton(client_, "encryptText", QStringLiteral("&Encrypt"),
                             tr("Encrypt the input text into the output box"));
  decrypt_text_ = MakeButton(client_, "decryptText", QStringLiteral("&Decrypt"),
                             tr("Decrypt the input text into the output box"));
  // MakeButton names this button after its one-character caption; the next lines replace that with
  // a readable tooltip and accessible name.
  swap_ = MakeButton(client_, "swap", QString(QChar(AnsiToChar(0xA1))),
                     tr("Move the output text back into the input box"));
  swap_->setToolTip(QStringLiteral("Swap Values (Alt+S)"));
  swap_->setAccessibleName(tr("Swap Values"));
  // An explicit shortcut, because the caption carries no '&' mnemonic.
  swap_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
  encrypt_file_ = MakeButton(client_, "encryptFile", QStringLiteral("Encrypt &File"),
                             tr("Choose files to encrypt"));
  decrypt_file_ = MakeButton(client_, "decryptFile", QStringLiteral("Decrypt F&ile"),
                             tr("Choose files to decrypt"));
  convert_file_ = MakeButton(client_, "convertFile", tr("Con&vert to age…"),
                             tr("Decrypt legacy files and encrypt them to age in one step; "
                                "the legacy files are kept"));

  auto* top = new QHBoxLayout;
  top->addWidget(MakeLabel(client_, tr("&Algorithm:"), algorithm_list_));
  top->addWidget(algorithm_list_);
  top->addSpacing(12);
  top->addWidget(MakeLabel(client_, tr("&Password:"), password_));
  // Stretch 1 gives the password box all of the row's spare width.
  top->addWidget(password_, 1);
  top->addWidget(age_keys_);
  auto* protection_row = new QHBoxLayout;
  protection_row->addStretch(1);
  protection_row->addWidget(protection_);
  auto* text_buttons = new QHBoxLayout;
  for (QWidget* button : {encrypt_text_, decrypt_text_, swap_}) text_buttons->addWidget(button);
  text_buttons->addStretch(1);
  auto* file_buttons = new QHBoxLayout;
  for (QWidget* button : {encrypt_file_, decrypt_file_, convert_file_}) {
    file_buttons->addWidget(button);
  }
  file_buttons->addStretch(1);
  // Constructed with client_, this layout becomes client_'s layout; the two text areas each get
  // stretch 1, so they share spare height equally.
  auto* column = new QVBoxLayout(client_);
  column->addLayout(top);
  column->addLayout(protection_row);
  column->addWidget(MakeLabel(client_, tr("I&n:"), input_text_));
  column->addWidget(input_text_, 1);
  column->addWidget(MakeLabel(client_, tr("O&ut:"), output_text_));
  column->addWidget(output_text_, 1);
  column->addLayout(text_buttons);
  column->addLayout(file_buttons);

  // The layout's order: what a button uses comes before it.
  std::vector<QWidget*> order = {algorithm_list_, password_,     age_keys_,     protection_,
                                 input_text_,     output_text_,  encrypt_text_, decrypt_text_,
                                 swap_,           encrypt_file_, decrypt_file_, convert_file_};
  // Inserting at index 2 puts the toggle straight after password_, so Tab goes password, its
  // toggle, then the age keys button. This happens only when the box has a toggle.
  if (QWidget* toggle = password_->VisibilityToggle()) order.insert(order.begin() + 2, toggle);
  // Each call links one control to the next, chaining the whole list; for 13 controls that makes
  // 12 links.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
  // The first control of the top row: the choice every action needs.
  algorithm_list_->setFocus();

  status_ = new StatusLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setTextFormat(Qt::PlainText);
  // Ignored width: the label never asks for room, so a long status cannot widen the window, and
  // StatusLabel elides whatever does not fit.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Its name is the text it shows; the tooltip's markup is no description.
  status_->setAccessibleDescription(tr("Status line"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 100);
  progress_->setAccessibleName(tr("Progress"));
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  Describe(cancel_, tr("Cancel"), tr("Stop the running work; nothing unfinished is kept (Esc)"));
  cancel_->setShortcut(QKeySequence(Qt::Key_Escape));  // only while it shows
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancel_);
  progress_->hide();
  cancel_->hide();
  // Wide enough for the status line's usual texts; the window grows and shrinks at will.
  resize(std::max(sizeHint().width(), fontMetrics().averageCharWidth() * 110), sizeHint().height());
}

void MainWindow::ConnectEvents() {
  // activated fires only on a user's choice, not on setCurrentIndex; SetListIndex notifies by
  // itself for that case.
  connect(algorithm_list_, &QComboBox::activated, this,
          [this] { Notify(Control::kAlgorithmList); });
  const std::pair<QPushButton*, Control> buttons[] = {
      {encrypt_text_, Control::kEncryptText},
      {decrypt_text_, Control::kDecryptText},
      {swap_, Control::kSwap},
      {encrypt_file_, Control::kEncryptFile},
      {decrypt_file_, Control::kDecryptFile},
      {convert_file_, Control::kConvertFile},
      {cancel_, Control::kCancel},
  };
  for (const auto& [button, control] : buttons) {
    // The binding is copied into the capture by name, because C++17 lambdas cannot capture
    // structured bindings.
    connect(button, &QPushButton::clicked, this, [this, control = control] { Notify(control); });
  }
  const std::pair<QAction*, Control> actions[] = {
      {age_recipients_, Control::kAgeRecipients},
      {age_identity_, Control::kAgeIdentity},
      {forget_age_keys_, Control::kForgetAgeKeys},
  };
  for (const auto& [action, control] : actions) {
    connect(action, &QAction::triggered, this, [this, control = control] { Notify(control); });
  }
  connect(password_, &QLineEdit::returnPressed, this,
          [this] { Notify(Control::kPasswordEntered); });
  // Both areas report Enter as the same control, kTextEntered, which Widget maps to the input
  // area.
  for (TextArea* area : {input_text_, output_text_}) {
    connect(area, &TextArea::Entered, this, [this] { Notify(Control::kTextEntered); });
  }
}

QWidget* MainWindow::DialogParent() {
  // Over the dialog open now (the conversion assistant), so that the window
  // manager gives the focus back to it when this one closes.
  QWidget* modal = QApplication::activeModalWidget();
  // activeModalWidget gives the topmost modal widget, or nullptr when none is open.
  return modal != nullptr ? modal : this;
}

void MainWindow::OnClick(Control control, std::function<void()> handler) {
  // One handler per control; a later call replaces the earlier one.
  click_handlers_[control] = std::move(handler);
}

void MainWindow::OnFilesDropped(
    std::function<void(const std::vector<std::filesystem::path>&)> handler) {
  drop_handler_ = std::move(handler);
}

void MainWindow::OnClose(std::function<void()> handler) {
  close_handler_ = std::move(handler);
}

void MainWindow::Notify(Control control) {
  const auto it = click_handlers_.find(control);
  // A control with no handler, or with an empty one, is ignored.
  if (it != click_handlers_.end() && it->second) it->second();
}

// The three age key actions all map to the age_keys_ button, kPasswordEntered maps to the password
// box, and kTextEntered maps to the input area. SetFocus and SetEnabled use the result directly,
// so they need a control this switch returns.
QWidget* MainWindow::Widget(Control control) const {
  switch (control) {
    case Control::kAlgorithmList:
      return algorithm_list_;
    case Control::kInputText:
      return input_text_;
    case Control::kOutputText:
      return output_text_;
    case Control::kEncryptText:
      return encrypt_text_;
    case Control::kDecryptText:
      return decrypt_text_;
    case Control::kSwap:
      return swap_;
    case Control::kPassword:
      return password_;
    case Control::kEncryptFile:
      return encrypt_file_;
    case Control::kDecryptFile:
      return decrypt_file_;
    case Control::kConvertFile:
      return convert_file_;
    case Control::kAgeRecipients:
    case Control::kAgeIdentity:
    case Control::kForgetAgeKeys:
      return age_keys_;
    case Control::kCancel:
      return cancel_;
    case Control::kPasswordEntered:
      return password_;
    case Control::kTextEntered:
      return input_text_;
  }
  return nullptr;
}

TextBox* MainWindow::Box(Control box) const {
  // qobject_cast gives nullptr when the widget is not a TextBox; for example,
  // Box(Control::kEncryptText) is nullptr.
  return qobject_cast<TextBox*>(Widget(box));
}

TextArea* MainWindow::Area(Control box) const {
  return qobject_cast<TextArea*>(Widget(box));
}

std::u16string MainWindow::Text(Control box) const {
  // Text areas are tried first, then single-line boxes; any other control yields an empty string.
  if (TextArea* area = Area(box)) return area->Exact();
  TextBox* text_box = Box(box);
  return text_box != nullptr ? std::u16string(text_box->Exact()) : std::u16string();
}

SecretText MainWindow::Password() const {
  SecretText password;
  password.Assign(password_->Exact());
  return password;
}

void MainWindow::SetText(Control box, const std::u16string& text) {
  // At most one of the two casts succeeds; for a control that is neither kind, nothing happens.
  if (TextArea* area = Area(box)) area->SetExact(text);
  if (TextBox* text_box = Box(box)) text_box->SetExact(text);
}

void MainWindow::AddItem(const std::u16string& item) {
  algorithm_list_->addItem(ToQString(item));
}

void MainWindow::InsertItem(int index, const std::u16string& item) {
  algorithm_list_->insertItem(index, ToQString(item));
}

int MainWindow::ListIndex() const {
  return algorithm_list_->currentIndex();
}

void MainWindow::SetListIndex(int index) {
  algorithm_list_->setCurrentIndex(index);
  // Notifies explicitly because setCurrentIndex emits no activated signal, so handlers see a
  // programmatic choice the same way as a user's.
  Notify(Control::kAlgorithmList);
}

std::u16string MainWindow::ItemText(int index) const {
  return ToU16(algorithm_list_->itemText(index));
}

void MainWindow::SetFocus(Control control) {
  Widget(control)->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SetEnabled(Control control, bool enabled) {
  Widget(control)->setEnabled(enabled);
}

void MainWindow::MessageBox(const std::u16string& text, const std::u16string& title,
                            MessageIcon icon, const std::u16string& details) {
  // With a hook set, the hook gets the whole call and no box is shown.
  if (message_box_hook_) {
    message_box_hook_(text, title, icon, details);
    return;
  }
  QMessageBox::Icon shown_icon = QMessageBox::NoIcon;
  if (icon == MessageIcon::kInformation) shown_icon = QMessageBox::Information;
  // Any other icon value shows no icon.
  if (icon == MessageIcon::kWarning) shown_icon = QMessageBox::Warning;
  // An empty title falls back to the window's own title.
  QMessageBox box(shown_icon, title.empty() ? windowTitle() : ToQString(title), ToQString(text),
                  QMessageBox::Ok, DialogParent());
  box.setObjectName(QStringLiteral("messageBox"));
  // A long list (a batch's failures) goes into the box's expandable details.
  QStringList lines = ToQString(details).split(QLatin1Char('\n'));
  // For example, 30 detail lines: all 30 go into the detailed text, and the box shows the first 11
  // plus "… and 19 more under Show Details", 12 lines in all. Twelve lines or fewer are shown
  // whole.
  if (lines.size() > kMostDetailLines) {
    box.setDetailedText(ToQString(details));
    const qsizetype more = lines.size() - (kMostDetailLines - 1);
    lines = lines.mid(0, kMostDetailLines - 1);
    lines << tr("… and %1 more under Show Details").arg(more);
  }
  box.setInformativeText(lines.join(QLatin1Char('\n')));
  ShowPlain(box);
  box.exec();
}

std::vector<std::filesystem::path> MainWindow::ShowOpen(const OpenRequest& request) {
  if (open_hook_) return open_hook_(request);
  QFileDialog dialog(DialogParent(), ToQString(request.title));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Precedence: a folder pick wins, then save, then any name when the file need not exist.
  // Otherwise one or more existing files are chosen, so multi-select counts only when
  // kFileMustExist is set.
  if ((request.flags & kPickFolder) != 0) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if ((request.flags & kSaveFile) != 0) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else if ((request.flags & kFileMustExist) == 0) {
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setFileMode((request.flags & kAllowMultiSelect) != 0 ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
  }
  QStringList filters;
  // One Qt name filter for each entry NameFilters derives from request.filter.
  for (const std::u16string& filter : NameFilters(request.filter)) filters << ToQString(filter);
  dialog.setNameFilters(filters);
  // Icons and types from names alone: telling them from contents reads every
  // file shown, and a read can block for good (/proc/kmsg).
  dialog.setIconProvider(&icons_);
  // Always a folder of its own choosing, never the one Qt remembers.
  dialog.setDirectory(FromPath(StartFolder(ToPath(last_folder_))));
  // Cancelling, or accepting with nothing chosen, gives an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  std::vector<std::filesystem::path> files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(ToPath(file));
  // The folder of the first chosen file is remembered for the next dialog, but only if
  // IsRememberableFolder accepts it. For a folder pick, absolutePath gives the chosen folder's
  // parent.
  const std::filesystem::path folder =
      ToPath(QFileInfo(dialog.selectedFiles().constFirst()).absolutePath());
  if (IsRememberableFolder(folder)) last_folder_ = FromPath(folder);
  return files;
}

FileAction MainWindow::AskFileAction(const std::u16string& question, bool offer_convert) {
  if (ask_hook_) return ask_hook_(question, offer_convert);
  QMessageBox box(QMessageBox::Question, tr("Encrypt or decrypt?"), ToQString(question),
                  QMessageBox::Cancel, DialogParent());
  box.setObjectName(QStringLiteral("actionBox"));
  // All the action buttons share AcceptRole, so the answer is told apart by clickedButton, not by
  // exec's result.
  QPushButton* encrypt = box.addButton(tr("&Encrypt"), QMessageBox::AcceptRole);
  QPushButton* decrypt = box.addButton(tr("&Decrypt"), QMessageBox::AcceptRole);
  QPushButton* convert =
      offer_convert ? box.addButton(tr("Con&vert to age"), QMessageBox::AcceptRole) : nullptr;
  // Enter must not encrypt what the user has not chosen to: Cancel is the default.
  box.setDefaultButton(QMessageBox::Cancel);
  ShowPlain(box);
  box.exec();
  if (box.clickedButton() == encrypt) return FileAction::kEncrypt;
  if (box.clickedButton() == decrypt) return FileAction::kDecrypt;
  // The null check keeps a missing convert button from matching a null clickedButton.
  if (convert != nullptr && box.clickedButton() == convert) return FileAction::kConvert;
  // Cancel, Esc or closing the box all give kNone.
  return FileAction::kNone;
}

ReplaceAction MainWindow::AskReplace(const std::u16string& question, bool for_all) {
  if (replace_hook_) return replace_hook_(question, for_all);
  QMessageBox box(QMessageBox::Warning, tr("Replace existing files?"), ToQString(question),
                  QMessageBox::Cancel, DialogParent());
  box.setObjectName(QStringLiteral("replaceBox"));
  // for_all changes only the captions; the answers are the same for either form.
  QPushButton* replace =
      box.addButton(for_all ? tr("&Replace All") : tr("&Replace"), QMessageBox::DestructiveRole);
  QPushButton* keep_both =
      box.addButton(for_all ? tr("&Keep Both for All") : tr("&Keep Both"), QMessageBox::AcceptRole);
  // Keep Both is the default, so Enter never overwrites an existing file.
  box.setDefaultButton(keep_both);
  ShowPlain(box);
  box.exec();
  if (box.clickedButton() == replace) return ReplaceAction::kReplace;
  if (box.clickedButton() == keep_both) return ReplaceAction::kKeepBoth;
  // Cancel or closing the box gives kCancel.
  return ReplaceAction::kCancel;
}

bool MainWindow::AskYesNo(const std::u16string& text, const std::u16string& title) {
  if (question_hook_) return question_hook_(text, title);
  QMessageBox box(QMessageBox::Question, ToQString(title), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, DialogParent());
  box.setObjectName(QStringLiteral("questionBox"));
  box.setDefaultButton(QMessageBox::Yes);
  ShowPlain(box);
  return box.exec() == QMessageBox::Yes;
}

void MainWindow::ShowProgress(bool visible) {
  progress_->setVisible(visible);
  // Cancel shows and hides with the progress bar, so its Esc shortcut acts only while work is
  // running.
  cancel_->setVisible(visible);
}

void MainWindow::SetProgress(int percent) {
  // The bar's range is set to 0 to 100 when it is created, so this value is a percentage.
  progress_->setValue(percent);
}

void MainWindow::SetStatus(const std::u16string& text) {
  status_->setText(ToQString(text));
  // Built from status_->text(), which holds the whole text even when the label paints it
  // shortened.
  status_->setToolTip(PlainToolTip(status_->text()));
  // An empty text clears the line without an announcement.
  if (!text.empty()) Announce(status_->text());
}

void MainWindow::SetProtection(const std::u16string& text) {
  protection_->setText(ToQString(text));
  // The protection text also becomes the label's accessible name and is appended to the password
  // box's description, so a screen reader on the password box hears it too.
  protection_->setAccessibleName(ToQString(text));
  password_->setAccessibleDescription(
      tr("The password every action uses; Enter repeats the last action. %1").arg(ToQString(text)));
}

void MainWindow::Announce(const QString& text) {
  // A screen reader speaks an alert's text at once; the status line's name
  // changes with it for those that follow it.
  status_->setAccessibleName(text);
  QAccessibleEvent alert(status_, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

void MainWindow::ShowConversionAssistant(ConversionAssistant& assistant) {
  if (conversion_hook_) {
    conversion_hook_(assistant);
    return;
  }
  // The wizard picks files through ShowOpen, so hooks and the remembered folder still apply. While
  // it is open, DialogParent returns it, so boxes it raises stack over it.
  ConversionWizard wizard(
      assistant, [this](const OpenRequest& request) { return ShowOpen(request); },
      [this](const std::filesystem::path& file) { OpenFile(file); },
      [this](const QString& text) { Announce(text); }, this);
  wizard.exec();
}

void MainWindow::OpenFile(const std::filesystem::path& file) {
  // Opens with the desktop's default handler; whether that succeeds is not checked.
  QDesktopServices::openUrl(QUrl::fromLocalFile(FromPath(file)));
}

std::optional<SecretBytes> MainWindow::AskPassphrase(const std::u16string& prompt) {
  if (passphrase_hook_) return passphrase_hook_(prompt);
  QDialog dialog(DialogParent());
  dialog.setObjectName(QStringLiteral("passphraseDialog"));
  dialog.setWindowTitle(tr("Passphrase needed"));
  auto* label = new QLabel(ToQString(prompt), &dialog);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // The label, box and buttons are children of the stack dialog and go with it on return, after
  // Exact has been read.
  auto* box = new TextBox(&dialog);
  box->setObjectName(QStringLiteral("keyPassphrase"));
  box->SetHidden(true);
  Describe(box, tr("Passphrase"), tr("The passphrase of the protected key file"));
  label->setBuddy(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // Wide enough for its whole title beside the window manager's buttons.
  dialog.setMinimumWidth(fontMetrics().horizontalAdvance(dialog.windowTitle()) +
                         fontMetrics().averageCharWidth() * 30);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(box);
  layout->addWidget(buttons);
  box->setFocus();
  // Cancel or closing gives nullopt; OK gives the typed text converted by PassphraseBytes.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return PassphraseBytes(box->Exact());
}

// Runs on the worker thread. It shares a promise with a queued UI call and blocks on the future
// until Answer or WaitForBackground sets a value.
std::optional<SecretBytes> MainWindow::AskPassphraseFromWorker(const std::u16string& prompt) {
  auto answer = std::make_shared<PassphraseAnswer>();
  std::future<std::optional<SecretBytes>> typed = answer->get_future();
  {
    const std::lock_guard lock(passphrase_mutex_);
    // Once WaitForBackground has begun, a new prompt returns nullopt at once instead of posting a
    // dialog that nobody would answer.
    if (joining_worker_) return std::nullopt;  // the window is closing
    pending_passphrase_ = answer;
  }
  PostToUi([this, answer, prompt] {
    {
      const std::lock_guard lock(passphrase_mutex_);
      // When WaitForBackground has already answered nullopt and cleared the pending promise, the
      // queued call shows no dialog.
      if (pending_passphrase_ != answer) return;  // answered already: the window closed
    }
    Answer(answer, AskPassphrase(prompt));
  });
  // Blocks the worker until the promise is set, by a dialog answer or by WaitForBackground.
  return typed.get();
}

void MainWindow::Answer(const std::shared_ptr<PassphraseAnswer>& answer,
                        std::optional<SecretBytes> typed) {
  const std::lock_guard lock(passphrase_mutex_);
  // Only the pending promise is answered, and it is cleared under the mutex, so set_value runs
  // once; a second call would throw std::future_error.
  if (pending_passphrase_ != answer) return;
  pending_passphrase_.reset();
  answer->set_value(std::move(typed));
}

void MainWindow::RunInBackground(std::function<void()> work, std::function<void()> done) {
  // Joins first: only one worker runs at a time, and assigning to a std::thread that is still
  // joinable would call std::terminate.
  JoinWorker();
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    PostToUi([this, done = std::move(done)] {
      // Joins the finished worker on the UI thread before done runs, so worker_ is free if done
      // starts the next task.
      JoinWorker();
      done();
    });
  });
}

void MainWindow::PostToUi(std::function<void()> call) {
  // Callable from the worker thread; the queued call runs later on the thread that owns this
  // window.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MainWindow::WaitForBackground() {
  // A worker waiting for a passphrase gets none, or it would wait for good.
  {
    const std::lock_guard lock(passphrase_mutex_);
    // Set under the mutex, so a prompt arriving during the join returns nullopt at once.
    joining_worker_ = true;
    if (pending_passphrase_) pending_passphrase_->set_value(std::nullopt);
    pending_passphrase_.reset();
  }
  // Joins outside the lock, because a worker entering AskPassphraseFromWorker takes the same mutex
  // and would otherwise deadlock.
  JoinWorker();
  const std::lock_guard lock(passphrase_mutex_);
  // Cleared so that later workers can ask for a passphrase again.
  joining_worker_ = false;
}

void MainWindow::JoinWorker() {
  // Does nothing when there is no worker or it has already been joined.
  if (worker_.joinable()) worker_.join();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The handler runs first, and the window closes in every case.
  if (close_handler_) close_handler_();
  event->accept();
}

namespace {

// The local files and folders a drag carries; none when it carries anything
// else too.
std::vector<std::filesystem::path> DraggedFiles(const QMimeData* data) {
  // No list when there is no data or it carries no URLs.
  if (data == nullptr || !data->hasUrls()) return {};
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : data->urls()) {
    // A single non-local URL empties the whole result: one local file plus one web link gives no
    // files.
    if (!url.isLocalFile()) return {};
    files.push_back(ToPath(url.toLocalFile()));
  }
  return files;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted only while the Encrypt File button is enabled; a rejected drag never reaches
  // dropEvent.
  if (encrypt_file_->isEnabled() && !DraggedFiles(event->mimeData()).empty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> files = DraggedFiles(event->mimeData());
  // Without a handler the drop is not accepted.
  if (files.empty() || !drop_handler_) return;
  event->acceptProposedAction();
  // Asked after the drop has finished, so the source of the drag is not held up.
  QMetaObject::invokeMethod(
      this,
      [this, files = std::move(files)] {
        // Checked again when the queued call runs, since the handler may have been replaced or
        // cleared in the meantime.
        if (drop_handler_) drop_handler_(files);
      },
      Qt::QueuedConnection);
}

}  // namespace encdec::app
