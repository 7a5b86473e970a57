#include "app/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/folders.h"
#include "app/name_filters.h"
#include "app/qt_text.h"
#include "app/text_box.h"
#include "text/codepage.h"
#include "text/display_text.h"

namespace encdec::app {

namespace {

// The form is laid out in twips; 1440 twips are one inch, 96 device-independent
// pixels, which Qt scales to the screen.
constexpr int Dip(int twips) {
  return twips * 96 / 1440;
}

// The layout fits a font whose lines are 13 pixels high (8 points at 96 dots
// per inch); a larger font scales it, so that every caption fits with this
// margin on each side. Both in pixels before scaling.
constexpr double kDesignLineHeight = 13.0;
constexpr double kCaptionMargin = 6.0;
// A list's drop-down arrow and frame beside its text.
constexpr double kListDecoration = 24.0;

// The most lines a message box shows under its text; more go into its details.
constexpr int kMostDetailLines = 12;

int Scaled(int twips, double scale) {
  return static_cast<int>(std::lround(Dip(twips) * scale));
}

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

QString FromPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A status line that shortens a long text in the middle instead of widening
// the window; the whole text is in its tooltip.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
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
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

// A tooltip always shows rich text when it looks like HTML: the text goes
// escaped, its lines kept.
QString PlainToolTip(const QString& text) {
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// The width a caption needs, its access-key mark left out.
double CaptionWidth(const QWidget& widget, QString caption) {
  return QFontMetricsF(widget.font()).horizontalAdvance(caption.remove(QLatin1Char('&')));
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

// A box with its starting text, selected when the box first gets the focus
// so that typing replaces it.
TextBox* MakeBox(QWidget* parent, const char* name, const QString& text) {
  auto* box = new TextBox(parent);
  box->setObjectName(QLatin1String(name));
  box->SetExact(ToU16(text));
  box->SelectAllOnFirstFocus();
  return box;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Encryption / Decryption"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("encdec-gui")));
  setAcceptDrops(true);
  CreateControls();
  ConnectEvents();
}

MainWindow::~MainWindow() {
  JoinWorker();
}

void MainWindow::CreateControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  setCentralWidget(client_);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  algorithm_list_ = new QComboBox(client_);
  algorithm_list_->setObjectName(QStringLiteral("algorithmList"));
  input_text_ = MakeBox(client_, "inputText", QStringLiteral("In"));
  output_text_ = MakeBox(client_, "outputText", QStringLiteral("Out"));
  encrypt_text_ = MakeButton(client_, "encryptText", QStringLiteral("&Encrypt"));
  decrypt_text_ = MakeButton(client_, "decryptText", QStringLiteral("&Decrypt"));
  swap_ = MakeButton(client_, "swap", QString(QChar(AnsiToChar(0xA1))));
  swap_->setToolTip(QStringLiteral("Swap Values"));
  password_ = MakeBox(client_, "password", QStringLiteral("Password"));
  password_->AddVisibilityToggle();
  encrypt_file_ = MakeButton(client_, "encryptFile", QStringLiteral("Encrypt File"));
  decrypt_file_ = MakeButton(client_, "decryptFile", QStringLiteral("Decrypt File"));
  placed_ = {
      {algorithm_list_, QRect(90, 180, 2655, 315)},  {input_text_, QRect(60, 930, 5535, 375)},
      {output_text_, QRect(60, 1380, 5535, 375)},    {encrypt_text_, QRect(90, 2310, 1095, 315)},
      {decrypt_text_, QRect(1320, 2310, 1095, 315)}, {swap_, QRect(2940, 2280, 255, 345)},
      {password_, QRect(3390, 2280, 2235, 345)},     {encrypt_file_, QRect(120, 3030, 1095, 315)},
      {decrypt_file_, QRect(1350, 3030, 1095, 315)},
  };

  QWidget* order[] = {input_text_, output_text_,    encrypt_text_, decrypt_text_, swap_,
                      password_,   algorithm_list_, encrypt_file_, decrypt_file_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  input_text_->setFocus();

  status_ = new StatusLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setTextFormat(Qt::PlainText);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 100);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setShortcut(QKeySequence(Qt::Key_Escape));  // only while it shows
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancel_);
  progress_->hide();
  cancel_->hide();
  LayOut();
}

double MainWindow::FittingScale() const {
  double scale = std::max(1.0, QFontMetricsF(client_->font()).height() / kDesignLineHeight);
  for (const auto& [widget, twips] : placed_) {
    scale = std::max(scale, QFontMetricsF(widget->font()).height() / kDesignLineHeight);
    double caption = 0;
    double room = Dip(twips.width()) - 2 * kCaptionMargin;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      caption = CaptionWidth(*button, button->text());
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < list->count(); ++i) {
        caption = std::max(caption, CaptionWidth(*list, list->itemText(i)));
      }
      room -= kListDecoration;
    }
    scale = std::max(scale, caption / room);
  }
  return scale;
}

void MainWindow::LayOut() {
  scale_ = FittingScale();
  client_->setFixedSize(Scaled(5775, scale_), Scaled(3450, scale_));
  for (const auto& [widget, twips] : placed_) {
    widget->setGeometry(Scaled(twips.x(), scale_), Scaled(twips.y(), scale_),
                        Scaled(twips.width(), scale_), Scaled(twips.height(), scale_));
  }
  progress_->setFixedWidth(Scaled(1800, scale_));
  statusBar()->setContentsMargins(0, 0, Scaled(60, scale_), 0);  // Cancel off the border
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::FontChange && client_ != nullptr) LayOut();
}

void MainWindow::ConnectEvents() {
  connect(algorithm_list_, &QComboBox::activated, this,
          [this] { Notify(Control::kAlgorithmList); });
  const std::pair<QPushButton*, Control> buttons[] = {
      {encrypt_text_, Control::kEncryptText},
      {decrypt_text_, Control::kDecryptText},
      {swap_, Control::kSwap},
      {encrypt_file_, Control::kEncryptFile},
      {decrypt_file_, Control::kDecryptFile},
      {cancel_, Control::kCancel},
  };
  for (const auto& [button, control] : buttons) {
    connect(button, &QPushButton::clicked, this, [this, control = control] { Notify(control); });
  }
}

void MainWindow::OnClick(Control control, std::function<void()> handler) {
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
  if (it != click_handlers_.end() && it->second) it->second();
}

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
    case Control::kCancel:
      return cancel_;
  }
  return nullptr;
}

TextBox* MainWindow::Box(Control box) const {
  return qobject_cast<TextBox*>(Widget(box));
}

std::u16string MainWindow::Text(Control box) const {
  TextBox* text_box = Box(box);
  return text_box != nullptr ? std::u16string(text_box->Exact()) : std::u16string();
}

SecretText MainWindow::Password() const {
  SecretText password;
  password.Assign(password_->Exact());
  return password;
}

void MainWindow::SetText(Control box, const std::u16string& text) {
  if (TextBox* text_box = Box(box)) text_box->SetExact(text);
}

void MainWindow::AddItem(const std::u16string& item) {
  algorithm_list_->addItem(ToQString(item));
  LayOut();
}

void MainWindow::InsertItem(int index, const std::u16string& item) {
  algorithm_list_->insertItem(index, ToQString(item));
  LayOut();
}

int MainWindow::ListIndex() const {
  return algorithm_list_->currentIndex();
}

void MainWindow::SetListIndex(int index) {
  algorithm_list_->setCurrentIndex(index);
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
  if (message_box_hook_) {
    message_box_hook_(text, title, icon, details);
    return;
  }
  QMessageBox::Icon shown_icon = QMessageBox::NoIcon;
  if (icon == MessageIcon::kInformation) shown_icon = QMessageBox::Information;
  if (icon == MessageIcon::kWarning) shown_icon = QMessageBox::Warning;
  QMessageBox box(shown_icon, title.empty() ? windowTitle() : ToQString(title), ToQString(text),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("messageBox"));
  // A long list (a batch's failures) goes into the box's expandable details.
  QStringList lines = ToQString(details).split(QLatin1Char('\n'));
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
  QFileDialog dialog(this, ToQString(request.title));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if ((request.flags & kFileMustExist) == 0) {
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setFileMode((request.flags & kAllowMultiSelect) != 0 ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
  }
  QStringList filters;
  for (const std::u16string& filter : NameFilters(request.filter)) filters << ToQString(filter);
  dialog.setNameFilters(filters);
  // Icons and types from names alone: telling them from contents reads every
  // file shown, and a read can block for good (/proc/kmsg).
  dialog.setIconProvider(&icons_);
  // Always a folder of its own choosing, never the one Qt remembers.
  dialog.setDirectory(FromPath(StartFolder(ToPath(last_folder_))));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  std::vector<std::filesystem::path> files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(ToPath(file));
  const std::filesystem::path folder =
      ToPath(QFileInfo(dialog.selectedFiles().constFirst()).absolutePath());
  if (IsRememberableFolder(folder)) last_folder_ = FromPath(folder);
  return files;
}

FileAction MainWindow::AskFileAction(const std::filesystem::path& file) {
  if (ask_hook_) return ask_hook_(file);
  return AskAction(tr("Encrypt or decrypt %1 with %2?")
                       .arg(QFileInfo(FromPath(file)).fileName(), algorithm_list_->currentText()));
}

FileAction MainWindow::AskFilesAction(const std::vector<std::filesystem::path>& dropped) {
  if (ask_several_hook_) return ask_several_hook_(dropped);
  const QString item = algorithm_list_->currentText();
  if (dropped.size() == 1) {
    return AskAction(tr("Encrypt or decrypt the files in %1 and its subfolders with %2?")
                         .arg(QFileInfo(FromPath(dropped.front())).fileName(), item));
  }
  const bool folders = std::any_of(dropped.begin(), dropped.end(), [](const auto& path) {
    return QFileInfo(FromPath(path)).isDir();
  });
  return AskAction(
      (folders ? tr("Encrypt or decrypt these %1 files and folders (with the files in their "
                    "subfolders) with %2?")
               : tr("Encrypt or decrypt these %1 files with %2?"))
          .arg(dropped.size())
          .arg(item));
}

bool MainWindow::AskYesNo(const std::u16string& text, const std::u16string& title) {
  if (question_hook_) return question_hook_(text, title);
  QMessageBox box(QMessageBox::Question, ToQString(title), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("questionBox"));
  box.setDefaultButton(QMessageBox::Yes);
  ShowPlain(box);
  return box.exec() == QMessageBox::Yes;
}

FileAction MainWindow::AskAction(const QString& text) {
  QMessageBox box(QMessageBox::Question, tr("Encrypt or decrypt?"), text, QMessageBox::Cancel,
                  this);
  QPushButton* encrypt = box.addButton(tr("&Encrypt"), QMessageBox::AcceptRole);
  QPushButton* decrypt = box.addButton(tr("&Decrypt"), QMessageBox::AcceptRole);
  box.setDefaultButton(encrypt);
  ShowPlain(box);
  box.exec();
  if (box.clickedButton() == encrypt) return FileAction::kEncrypt;
  if (box.clickedButton() == decrypt) return FileAction::kDecrypt;
  return FileAction::kNone;
}

void MainWindow::ShowProgress(bool visible) {
  progress_->setVisible(visible);
  cancel_->setVisible(visible);
}

void MainWindow::SetProgress(int percent) {
  progress_->setValue(percent);
}

void MainWindow::SetStatus(const std::u16string& text) {
  status_->setText(ToQString(text));
  status_->setToolTip(PlainToolTip(status_->text()));
}

void MainWindow::RunInBackground(std::function<void()> work, std::function<void()> done) {
  JoinWorker();
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    PostToUi([this, done = std::move(done)] {
      JoinWorker();
      done();
    });
  });
}

void MainWindow::PostToUi(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MainWindow::WaitForBackground() {
  JoinWorker();
}

void MainWindow::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (close_handler_) close_handler_();
  event->accept();
}

namespace {

// The local files and folders a drag carries; none when it carries anything
// else too.
std::vector<std::filesystem::path> DraggedFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files.push_back(ToPath(url.toLocalFile()));
  }
  return files;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (encrypt_file_->isEnabled() && !DraggedFiles(event->mimeData()).empty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> files = DraggedFiles(event->mimeData());
  if (files.empty() || !drop_handler_) return;
  event->acceptProposedAction();
  // Asked after the drop has finished, so the source of the drag is not held up.
  QMetaObject::invokeMethod(
      this,
      [this, files = std::move(files)] {
        if (drop_handler_) drop_handler_(files);
      },
      Qt::QueuedConnection);
}

}  // namespace encdec::app
