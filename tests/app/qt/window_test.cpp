#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/display_text.h"
#include "app/form.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/text_box.h"
#include "cipher/codepage.h"
#include "ciphers/registry.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;

std::u16string EveryByteValue() {
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return FromAnsi(bytes);
}

struct ShownBox {
  std::u16string text;
  std::u16string title;
  MessageIcon icon;
};

// The window as the program starts it, with its message boxes recorded
// instead of shown.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : form_(window_, Algorithms()) {
    window_.Attach(form_);
    window_.SetMessageBoxHook(
        [this](const std::u16string& text, const std::u16string& title, MessageIcon icon) {
          boxes_.push_back({text, title, icon});
        });
    form_.Load();
    window_.show();
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  template <class T>
  T* Child(const char* name) {
    T* child = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
  TextBox* Box(const char* name) { return Child<TextBox>(name); }

  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  // Replaces a box's text by typing, as a user does.
  void Type(const char* box, const char* text) {
    TextBox* target = Box(box);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Delete);
    // Key by key, with the text each key gives (letters outside ASCII included).
    for (QChar ch : QString::fromUtf8(text)) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &press);
      QApplication::sendEvent(target, &release);
    }
  }
  void ChooseRc4() {
    QComboBox* list = Child<QComboBox>("cmbTypes");
    list->setFocus();
    QTest::keyClicks(list, QStringLiteral("RC4"));
    ASSERT_EQ(list->currentText(), QStringLiteral("RC4"));
    ASSERT_TRUE(form_.HasCipher());
  }
  bool WaitUntilIdle() {
    return QTest::qWaitFor([this] { return !form_.Busy(); }, 10000);
  }

  MainWindow window_;
  frmOsn form_;
  std::vector<ShownBox> boxes_;
};

TEST_F(WindowTest, ShowsTheFormsControlsAtTheirPlaces) {
  EXPECT_EQ(window_.objectName(), QStringLiteral("frmOsn"));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Encryption / Decryption"));
  EXPECT_EQ(window_.centralWidget()->size(), QSize(385, 230));  // 5775 x 3450 twips

  struct Expected {
    const char* name;
    const char* caption;
    QRect twips;
  };
  const Expected controls[] = {
      {"cmbTypes", "Select", {90, 180, 2655, 315}},
      {"txtIn", "In", {60, 930, 5535, 375}},
      {"txtOut", "Out", {60, 1380, 5535, 375}},
      {"cmdEncrypt", "&Encrypt", {90, 2310, 1095, 315}},
      {"cmdDecrypt", "&Decrypt", {1320, 2310, 1095, 315}},
      {"cmdSwap", "\u00A1", {2940, 2280, 255, 345}},
      {"txtPass", "Password", {3390, 2280, 2235, 345}},
      {"cmdFile", "Encrypt File", {120, 3030, 1095, 315}},
      {"Command1", "Decrypt File", {1350, 3030, 1095, 315}},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Child<QWidget>(c.name);
    const QRect& t = c.twips;
    EXPECT_EQ(widget->geometry(), QRect(t.x() * 96 / 1440, t.y() * 96 / 1440, t.width() * 96 / 1440,
                                        t.height() * 96 / 1440));
    QString caption;
    if (auto* button = qobject_cast<QPushButton*>(widget)) caption = button->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) caption = box->text();
    if (auto* list = qobject_cast<QComboBox*>(widget)) caption = list->currentText();
    EXPECT_EQ(caption, QString::fromUtf8(c.caption));
  }
  EXPECT_EQ(Button("cmdSwap")->toolTip(), QStringLiteral("Swap Values"));
  EXPECT_FALSE(Child<QProgressBar>("prgFile")->isVisible());
  EXPECT_FALSE(Button("cmdCancel")->isVisible());

  QComboBox* list = Child<QComboBox>("cmbTypes");
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  EXPECT_EQ(items, QStringList({"Select", "BlowFish", "Crypto API", "DES", "Gost", "RC4",
                                "SkipJack", "Tea"}));
}

TEST_F(WindowTest, TabOrderStartsAtTheInputBox) {
  const char* order[] = {"txtIn",   "txtOut",   "cmdEncrypt", "cmdDecrypt", "cmdSwap",
                         "txtPass", "cmbTypes", "cmdFile",    "Command1",   "txtIn"};
  EXPECT_EQ(QApplication::focusWidget(), Box("txtIn"));
  for (const char* name : order) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(name));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

TEST_F(WindowTest, AnActionWithoutAnAlgorithmAsksForOneAndFocusesTheList) {
  Click("cmdEncrypt");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Select the enc/dec algorithm !");
  EXPECT_EQ(boxes_[0].title, u"Error");
  EXPECT_EQ(boxes_[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>("cmbTypes"));
  EXPECT_EQ(window_.Text(Control::txtOut), u"Out");
}

TEST_F(WindowTest, TypedTextEncryptSwapDecryptGivesTheTextBack) {
  ChooseRc4();
  Type("txtIn", "Attack at dawn, caf\u00E9 \u20AC5");
  Type("txtPass", "secret");
  Click("cmdEncrypt");
  const std::u16string cipher_text = window_.Text(Control::txtOut);
  EXPECT_NE(cipher_text, u"Attack at dawn, caf\u00E9 \u20AC5");
  Click("cmdSwap");
  EXPECT_EQ(window_.Text(Control::txtIn), cipher_text);
  EXPECT_EQ(window_.Text(Control::txtOut), u"");
  Click("cmdDecrypt");
  EXPECT_EQ(window_.Text(Control::txtOut), u"Attack at dawn, caf\u00E9 \u20AC5");
  EXPECT_EQ(Box("txtOut")->text(), QString::fromUtf8("Attack at dawn, caf\u00E9 \u20AC5"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowTest, EveryByteValueSurvivesTheBoxesEditsAndTheClipboard) {
  const std::u16string text = EveryByteValue();
  ChooseRc4();
  window_.SetText(Control::txtIn, text);
  Type("txtPass", "pw");
  Click("cmdEncrypt");
  Click("cmdSwap");

  // The box shows every character visibly, and typing in it keeps the others.
  TextBox* input = Box("txtIn");
  const std::u16string cipher_text = window_.Text(Control::txtIn);
  const std::u16string shown = ToU16(input->text());
  EXPECT_TRUE(shown == ShownForm(cipher_text, ControlSymbols::kPictures) ||
              shown == ShownForm(cipher_text, ControlSymbols::kBoxes));
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Home);
  QTest::keyClick(input, Qt::Key_Right);
  QTest::keyClicks(input, QStringLiteral("xy"));
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClick(input, Qt::Key_Backspace);
  EXPECT_EQ(window_.Text(Control::txtIn), cipher_text);

  Click("cmdDecrypt");
  EXPECT_EQ(window_.Text(Control::txtOut), text);
  EXPECT_TRUE(boxes_.empty());

  // Copy puts the exact text on the clipboard; paste brings it back exactly.
  TextBox* output = Box("txtOut");
  output->setFocus();
  QTest::keyClick(output, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(output, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ToU16(QGuiApplication::clipboard()->text()), text);
  Type("txtIn", "");
  QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window_.Text(Control::txtIn), text);
}

TEST_F(WindowTest, TheContextMenusCopyTakesTheExactText) {
  const std::u16string text = std::u16string(u"a\0b\x1B", 4);
  window_.SetText(Control::txtOut, text);
  TextBox* output = Box("txtOut");
  output->selectAll();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          output->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(output, &event);
  QMenu* menu = output->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  menu->close();
  EXPECT_EQ(ToU16(QGuiApplication::clipboard()->text()), text);
}

TEST_F(WindowTest, AccessKeysPressTheButtons) {
  ChooseRc4();
  Type("txtPass", "k");
  QTest::keyClick(&window_, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return window_.Text(Control::txtOut) != u"Out"; }));
  Click("cmdSwap");
  QTest::keyClick(&window_, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return window_.Text(Control::txtOut) == u"In"; }));
}

// A folder of its own for files.
class WindowFileTest : public WindowTest {
 protected:
  WindowFileTest() {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("encdec-window-test-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  ~WindowFileTest() override { fs::remove_all(folder_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path WriteSource() {
    std::mt19937 random(7);
    content_.resize(300000);
    for (char& c : content_) c = static_cast<char>(random());
    const fs::path path = folder_ / "report.doc";
    std::ofstream(path, std::ios::binary) << content_;
    return path;
  }

  fs::path folder_;
  std::string content_;
};

TEST_F(WindowFileTest, EncryptsAndDecryptsAFileThroughTheButtons) {
  const fs::path source = WriteSource();
  const fs::path encrypted = folder_ / "report.docRC4.ENCRYPTED";
  const fs::path decrypted = folder_ / "report.docRC4.ENCRYPTED.DECRYPTED";
  std::vector<OpenRequest> requests;
  std::vector<fs::path> answers = {source, encrypted};
  window_.SetOpenHook([&](const OpenRequest& request) {
    requests.push_back(request);
    fs::path answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  ChooseRc4();
  Type("txtPass", "file password");

  Click("cmdFile");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(fs::exists(encrypted));
  EXPECT_NE(Read(encrypted), content_);
  EXPECT_EQ(Child<QLabel>("lblStatus")->text(),
            QStringLiteral("Encrypted to ") + QString::fromStdString(encrypted.string()));
  EXPECT_TRUE(Button("cmdFile")->isEnabled());
  EXPECT_FALSE(Child<QProgressBar>("prgFile")->isVisible());

  Click("Command1");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Read(decrypted), content_);
  EXPECT_EQ(Child<QLabel>("lblStatus")->text(),
            QStringLiteral("Decrypted to ") + QString::fromStdString(decrypted.string()));

  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, u"Select the file 2 Encrypt");
  EXPECT_EQ(requests[0].filter, u"All files (*.*)|*.*");
  EXPECT_EQ(requests[1].title, u"Select the file 2 Decrypt");
  EXPECT_EQ(requests[1].filter, u"RC4 (RC4)|*.*.ENCRYPTED");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowFileTest, ADroppedFileIsEncryptedAfterTheUserChoosesEncrypt) {
  const fs::path source = WriteSource();
  std::vector<fs::path> asked;
  window_.SetAskHook([&](const fs::path& file) {
    asked.push_back(file);
    return FileAction::kEncrypt;
  });
  ChooseRc4();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(source.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &drop);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<fs::path>{source});
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(fs::exists(folder_ / "report.docRC4.ENCRYPTED"));
  EXPECT_TRUE(boxes_.empty());
}

TEST(Program, WithoutADisplaySaysSoAndExitsWithStatusOne) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QLatin1String(name));
  }
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(ENCDEC_GUI_PROGRAM), {});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(program.readAllStandardError().contains("no display to open the window on"));
}

}  // namespace
}  // namespace encdec::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
