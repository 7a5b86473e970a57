#include "app/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include "app/display_text.h"
#include "app/form.h"
#include "app/qt_text.h"
#include "app/text_box.h"
#include "cipher/codepage.h"

namespace encdec::app {

namespace {

// The form is laid out in twips; 1440 twips are one inch, 96 device-independent
// pixels, which Qt scales to the screen.
constexpr int Dip(int twips) {
  return twips * 96 / 1440;
}

constexpr double kLargestPointSize = 9.0;

QRect TwipRect(int left, int top, int width, int height) {
  return QRect(Dip(left), Dip(top), Dip(width), Dip(height));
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

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(geometry);
  return button;
}

TextBox* MakeBox(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* box = new TextBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->SetExact(ToU16(text));
  return box;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmOsn"));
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
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(Dip(5775), Dip(3450));
  setCentralWidget(client);
  // The layout leaves room for a small interface font; a larger desktop font
  // would not fit the buttons.
  QFont font = client->font();
  if (font.pointSizeF() > kLargestPointSize) {
    font.setPointSizeF(kLargestPointSize);
    client->setFont(font);
  }
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  cmbTypes_ = new QComboBox(client);
  cmbTypes_->setObjectName(QStringLiteral("cmbTypes"));
  cmbTypes_->setGeometry(TwipRect(90, 180, 2655, 315));
  txtIn_ = MakeBox(client, "txtIn", QStringLiteral("In"), TwipRect(60, 930, 5535, 375));
  txtOut_ = MakeBox(client, "txtOut", QStringLiteral("Out"), TwipRect(60, 1380, 5535, 375));
  cmdEncrypt_ =
      MakeButton(client, "cmdEncrypt", QStringLiteral("&Encrypt"), TwipRect(90, 2310, 1095, 315));
  cmdDecrypt_ =
      MakeButton(client, "cmdDecrypt", QStringLiteral("&Decrypt"), TwipRect(1320, 2310, 1095, 315));
  cmdSwap_ = MakeButton(client, "cmdSwap", QString(QChar(AnsiToChar(0xA1))),
                        TwipRect(2940, 2280, 255, 345));
  cmdSwap_->setToolTip(QStringLiteral("Swap Values"));
  txtPass_ =
      MakeBox(client, "txtPass", QStringLiteral("Password"), TwipRect(3390, 2280, 2235, 345));
  cmdFile_ =
      MakeButton(client, "cmdFile", QStringLiteral("Encrypt File"), TwipRect(120, 3030, 1095, 315));
  Command1_ = MakeButton(client, "Command1", QStringLiteral("Decrypt File"),
                         TwipRect(1350, 3030, 1095, 315));

  QWidget* order[] = {txtIn_,   txtOut_,   cmdEncrypt_, cmdDecrypt_, cmdSwap_,
                      txtPass_, cmbTypes_, cmdFile_,    Command1_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  txtIn_->setFocus();

  lblStatus_ = new StatusLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  prgFile_ = new QProgressBar(this);
  prgFile_->setObjectName(QStringLiteral("prgFile"));
  prgFile_->setRange(0, 100);
  prgFile_->setFixedWidth(Dip(1800));
  cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(lblStatus_, 1);
  statusBar()->addPermanentWidget(prgFile_);
  statusBar()->addPermanentWidget(cmdCancel_);
  prgFile_->hide();
  cmdCancel_->hide();
}

void MainWindow::ConnectEvents() {
  connect(cmbTypes_, &QComboBox::activated, this, &MainWindow::Forward<&frmOsn::cmbTypes_Click>);
  connect(cmdEncrypt_, &QPushButton::clicked, this,
          &MainWindow::Forward<&frmOsn::cmdEncrypt_Click>);
  connect(cmdDecrypt_, &QPushButton::clicked, this,
          &MainWindow::Forward<&frmOsn::cmdDecrypt_Click>);
  connect(cmdSwap_, &QPushButton::clicked, this, &MainWindow::Forward<&frmOsn::cmdSwap_Click>);
  connect(cmdFile_, &QPushButton::clicked, this, &MainWindow::Forward<&frmOsn::cmdFile_Click>);
  connect(Command1_, &QPushButton::clicked, this, &MainWindow::Forward<&frmOsn::Command1_Click>);
  connect(cmdCancel_, &QPushButton::clicked, this, &MainWindow::Forward<&frmOsn::cmdCancel_Click>);
}

template <void (frmOsn::*handler)()>
void MainWindow::Forward() {
  if (form_ != nullptr) (form_->*handler)();
}

QWidget* MainWindow::Widget(Control control) const {
  switch (control) {
    case Control::cmbTypes:
      return cmbTypes_;
    case Control::txtIn:
      return txtIn_;
    case Control::txtOut:
      return txtOut_;
    case Control::cmdEncrypt:
      return cmdEncrypt_;
    case Control::cmdDecrypt:
      return cmdDecrypt_;
    case Control::cmdSwap:
      return cmdSwap_;
    case Control::txtPass:
      return txtPass_;
    case Control::cmdFile:
      return cmdFile_;
    case Control::Command1:
      return Command1_;
  }
  return nullptr;
}

TextBox* MainWindow::Box(Control box) const {
  return qobject_cast<TextBox*>(Widget(box));
}

std::u16string MainWindow::Text(Control box) const {
  TextBox* text_box = Box(box);
  return text_box != nullptr ? text_box->Exact() : std::u16string();
}

void MainWindow::SetText(Control box, const std::u16string& text) {
  if (TextBox* text_box = Box(box)) text_box->SetExact(text);
}

void MainWindow::AddItem(const std::u16string& item) {
  cmbTypes_->addItem(ToQString(item));
}

void MainWindow::InsertItem(int index, const std::u16string& item) {
  cmbTypes_->insertItem(index, ToQString(item));
}

int MainWindow::ListIndex() const {
  return cmbTypes_->currentIndex();
}

void MainWindow::SetListIndex(int index) {
  cmbTypes_->setCurrentIndex(index);
  if (form_ != nullptr) form_->cmbTypes_Click();
}

std::u16string MainWindow::ItemText(int index) const {
  return ToU16(cmbTypes_->itemText(index));
}

void MainWindow::SetFocus(Control control) {
  Widget(control)->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SetEnabled(Control control, bool enabled) {
  Widget(control)->setEnabled(enabled);
}

void MainWindow::MessageBox(const std::u16string& text, const std::u16string& title,
                            MessageIcon icon) {
  if (message_box_hook_) {
    message_box_hook_(text, title, icon);
    return;
  }
  QMessageBox box(
      icon == MessageIcon::kInformation ? QMessageBox::Information : QMessageBox::NoIcon,
      title.empty() ? QCoreApplication::applicationName() : ToQString(title), ToQString(text),
      QMessageBox::Ok, this);
  box.exec();
}

std::filesystem::path MainWindow::ShowOpen(const OpenRequest& request) {
  if (open_hook_) return open_hook_(request);
  QFileDialog dialog(this, ToQString(request.title));
  dialog.setObjectName(QStringLiteral("CD"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((request.flags & kFileMustExist) != 0 ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
  QStringList filters;
  for (const std::u16string& filter : NameFilters(request.filter)) filters << ToQString(filter);
  dialog.setNameFilters(filters);
  if (!last_folder_.isEmpty()) dialog.setDirectory(last_folder_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString file = dialog.selectedFiles().constFirst();
  last_folder_ = QFileInfo(file).absolutePath();
  return ToPath(file);
}

FileAction MainWindow::AskFileAction(const std::filesystem::path& file) {
  if (ask_hook_) return ask_hook_(file);
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                  tr("Encrypt or decrypt %1 with %2?")
                      .arg(QFileInfo(FromPath(file)).fileName(), cmbTypes_->currentText()),
                  QMessageBox::Cancel, this);
  QPushButton* encrypt = box.addButton(tr("&Encrypt"), QMessageBox::AcceptRole);
  QPushButton* decrypt = box.addButton(tr("&Decrypt"), QMessageBox::AcceptRole);
  box.setDefaultButton(encrypt);
  box.exec();
  if (box.clickedButton() == encrypt) return FileAction::kEncrypt;
  if (box.clickedButton() == decrypt) return FileAction::kDecrypt;
  return FileAction::kNone;
}

void MainWindow::ShowProgress(bool visible) {
  prgFile_->setVisible(visible);
  cmdCancel_->setVisible(visible);
}

void MainWindow::SetProgress(int percent) {
  prgFile_->setValue(percent);
}

void MainWindow::SetStatus(const std::u16string& text) {
  lblStatus_->setText(ToQString(text));
  lblStatus_->setToolTip(lblStatus_->text());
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
  if (form_ != nullptr) form_->QueryUnload();
  event->accept();
}

namespace {

// The one local file a drag carries, or an empty text.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl& url = data->urls().constFirst();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (cmdFile_->isEnabled() && !DraggedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (file.isEmpty() || form_ == nullptr) return;
  event->acceptProposedAction();
  // Asked after the drop has finished, so the source of the drag is not held up.
  QMetaObject::invokeMethod(
      this,
      [this, path = ToPath(file)] {
        if (form_ != nullptr) form_->FileDropped(path);
      },
      Qt::QueuedConnection);
}

}  // namespace encdec::app
