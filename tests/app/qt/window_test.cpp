/*
 * Drives the program's main window as a user would, through Qt Test key, mouse and drag events,
 * and checks what it shows, writes and asks. WindowTest builds a MainWindow with a loaded MainForm
 * and records message boxes through a hook instead of showing them. WindowFileTest adds a sandbox
 * folder for files. Tests that need a real dialog clear that hook and answer the dialog through
 * driver::WhenModalShows, starting the click through a queued call so the test's own wait loop
 * keeps running while the dialog is open. main picks the offscreen platform when none is set and
 * gives the tests their own home before QApplication starts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QWizard>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/conversion_dialog.h"
#include "app/display_text.h"
#include "app/main_form.h"
#include "app/main_window.h"
#include "app/module.h"
#include "app/qt_text.h"
#include "app/stop_signals.h"
#include "app/text_area.h"
#include "app/text_box.h"
#include "ciphers/registry.h"
#include "formats/age/age.h"
#include "formats/age/recipients/keys.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "jobs/text_job.h"
#include "testing/containers.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/streams.h"
#include "text/codepage.h"
#include "window_driver.h"

namespace encdec::app {
namespace {

// Bytes that no content rule takes for a file or a text in any encoding, so
// that a decryption of them fails as a damaged file's does; the same each run.
std::string RandomLooking(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure repeats. The standard fixes
  // mt19937's output sequence, so this holds on any library.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // Only the low 8 bits of each 32-bit draw are kept, giving one byte per draw.
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

using testing::EveryByteValue;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

// One message box as the hook received it. The hook's fourth argument is not kept.
struct ShownBox {
  std::u16string text;
  std::u16string title;
  MessageIcon icon;
};

// The window as the program starts it, with its message boxes recorded
// instead of shown.
class WindowTest : public ::testing::Test {
 protected:
  // form_ is declared after window_, so the window exists when the form is built on it. The hook
  // goes in before Load, so a box shown from Load on is recorded rather than shown.
  WindowTest() : form_(window_, Formats()) {
    window_.SetMessageBoxHook([this](const std::u16string& text, const std::u16string& title,
                                     MessageIcon icon, const std::u16string&) {
      boxes_.push_back({text, title, icon});
    });
    form_.Load();
    window_.show();
    window_.activateWindow();
    // Focus checks and key clicks need the window to be active. A window that never becomes active
    // fails here, not in a later check.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // Finds a control by object name anywhere under the window. When none is found, the test fails
  // and the null is still returned to the caller.
  template <class T>
  T* Child(const char* name) {
    T* child = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
  TextBox* Box(const char* name) { return Child<TextBox>(name); }
  TextArea* Area(const char* name) { return Child<TextArea>(name); }
  // What a text area shows, its line breaks as line feeds.
  static std::u16string Shown(const TextArea* area) {
    // toRawText keeps each block break as U+2029 and leaves every other character as stored.
    // Turning the breaks into line feeds lets the result be compared with a text's own lines.
    std::u16string shown = ToU16(area->document()->toRawText());
    std::replace(shown.begin(), shown.end(), char16_t{0x2029}, u'\n');
    return shown;
  }

  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  // Replaces a box's text by typing, as a user does.
  void Type(const char* box, const char* text) {
    QWidget* target = Child<QWidget>(box);
    target->setFocus();
    // Ctrl+A then Delete empties the box first, so the typed text replaces what was there instead
    // of adding to it.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Delete);
    // Key by key, with the text each key gives (letters outside ASCII included).
    for (QChar ch : QString::fromUtf8(text)) {
      // Key_unknown, with the character as the event's text, lets characters that have no Qt key
      // code be typed. Each QChar is one UTF-16 unit, so a character outside the BMP goes in as
      // two events.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(target, &press);
      QApplication::sendEvent(target, &release);
    }
  }
  void ChooseRc4() {
    QComboBox* list = Child<QComboBox>("algorithmList");
    list->setFocus();
    // Typing into a closed combo box moves to the first item whose text starts with the letters
    // typed.
    QTest::keyClicks(list, QStringLiteral("RC4"));
    ASSERT_EQ(list->currentText(), QStringLiteral("RC4"));
    // Checks that the form took the choice, not only the list.
    ASSERT_TRUE(form_.HasCipher());
  }
  // Chooses an item by typing its first letters into the list.
  void ChooseByKeys(const QString& letters, const QString& item) {
    QComboBox* list = Child<QComboBox>("algorithmList");
    list->setFocus();
    QTest::keyClicks(list, letters);
    ASSERT_EQ(list->currentText(), item);
    ASSERT_TRUE(form_.HasCipher());
  }
  bool WaitUntilIdle() {
    // Polls until the form's background work has ended, for up to ten seconds. Returns false on
    // time-out.
    return QTest::qWaitFor([this] { return !form_.Busy(); }, 10000);
  }
  // Drops files on the window as a file manager does.
  void DropFiles(const std::vector<fs::path>& files) {
    QList<QUrl> urls;
    for (const fs::path& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    QMimeData data;
    data.setUrls(urls);
    // The enter event is checked first, because a window that refuses it would get no drop from a
    // real file manager.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &drop);
  }

  MainWindow window_;
  MainForm form_;
  std::vector<ShownBox> boxes_;
};

// The form's controls, laid out from top to bottom in the order they are used.
TEST_F(WindowTest, ShowsTheFormsControlsInTheOrderTheyAreUsed) {
  // Checks the window's object name and title before its controls.
  EXPECT_EQ(window_.objectName(), QStringLiteral("mainWindow"));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Encryption / Decryption"));
  struct Expected {
    const char* name;
    const char* caption;
  };
  const Expected controls[] = {
      {"algorithmList", "Select"},
      {"password", ""},
      {"inputText", "In"},
      {"outputText", "Out"},
      {"encryptText", "&Encrypt"},
      {"decryptText", "&Decrypt"},
      {"swap", "\u00A1"},
      {"encryptFile", "Encrypt &File"},
      {"decryptFile", "Decrypt F&ile"},
      {"convertFile", "Con&vert to age\u2026"},
  };
  // Starts above any widget, so the first control passes.
  int previous_bottom = -1;
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Child<QWidget>(c.name);
    QString caption;
    if (auto* button = qobject_cast<QPushButton*>(widget)) caption = button->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) caption = box->text();
    if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) caption = area->placeholderText();
    if (auto* list = qobject_cast<QComboBox*>(widget)) caption = list->currentText();
    EXPECT_EQ(caption, QString::fromUtf8(c.caption));
    EXPECT_TRUE(widget->isVisible());
    // Each control must lie wholly inside the central widget's rectangle.
    EXPECT_TRUE(window_.centralWidget()->rect().contains(widget->geometry()));
    // Each row below the one before, or beside it.
    EXPECT_GE(widget->geometry().bottom(), previous_bottom);
    // The next control is compared with this one's top, not its bottom, so a control in the same
    // row, beside this one, passes too.
    previous_bottom = widget->geometry().top();
  }
  EXPECT_EQ(Box("password")->placeholderText(), QStringLiteral("Password"));
  // The captions are hints: the boxes start empty, so typing gives just what was typed.
  EXPECT_EQ(window_.Text(Control::kInputText), u"");
  EXPECT_EQ(window_.Text(Control::kOutputText), u"");
  EXPECT_EQ(Button("swap")->toolTip(), QStringLiteral("Swap Values (Alt+S)"));
  EXPECT_FALSE(Child<QProgressBar>("progress")->isVisible());
  EXPECT_FALSE(Button("cancel")->isVisible());

  QComboBox* list = Child<QComboBox>("algorithmList");
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  // The list holds Select first, then the algorithms, with age last.
  EXPECT_EQ(items, QStringList({"Select", "BlowFish", "Crypto API", "DES", "Gost", "RC4",
                                "SkipJack", "Tea", "age"}));
}

// The box shows "Password" as a hint only: an untouched box is empty, and
// an action is refused until a password is typed.
TEST_F(WindowTest, AFreshWindowHasNoPasswordAndRefusesToEncryptWithoutOne) {
  // View reads the exact password the window keeps, which is checked apart from what the line edit
  // holds.
  EXPECT_TRUE(window_.Password().View().empty());
  EXPECT_TRUE(Box("password")->text().isEmpty());
  ChooseRc4();
  Click("encryptText");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Type a password in the password box.");
  // The refusal moves focus to the password box, where the user has to type next.
  EXPECT_EQ(QApplication::focusWidget(), Box("password"));
  EXPECT_EQ(window_.Text(Control::kOutputText), u"");
}

// The text boxes take the room a larger window gives; a smaller one keeps
// every caption whole.
TEST_F(WindowTest, TheWindowResizesWithTheTextBoxesTakingTheRoom) {
  // A minimum narrower than the maximum means the window can be resized at all.
  EXPECT_LT(window_.minimumSize().width(), window_.maximumSize().width());
  const QSize start = window_.size();
  const int input_width = Area("inputText")->width();
  const int heights = Area("inputText")->height() + Area("outputText")->height();
  EXPECT_GE(Area("inputText")->height(), 3 * Area("inputText")->fontMetrics().lineSpacing());
  window_.resize(start + QSize(300, 200));
  // Layouts settle on events, so a short wait lets the new sizes apply before they are read.
  QTest::qWait(50);
  EXPECT_EQ(window_.size(), start + QSize(300, 200));
  // All 300 extra pixels of width go to each of the two text areas.
  EXPECT_EQ(Area("inputText")->width(), input_width + 300);
  EXPECT_EQ(Area("outputText")->width(), input_width + 300);
  // The extra height goes to the text boxes, not to a gap.
  EXPECT_GE(Area("inputText")->height() + Area("outputText")->height(), heights + 190);
  // Qt's resize keeps a window at its minimum size, so 50 by 50 leaves it as small as it can go.
  // Each caption must still fit there, with 4 pixels to spare on every side.
  window_.resize(QSize(50, 50));
  QTest::qWait(50);
  for (QPushButton* button : window_.centralWidget()->findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_TRUE(driver::CaptionFits(*button, 4)) << button->width() << " x " << button->height();
  }
}

// The focus starts at the top left, in the list every action needs, and Tab
// goes through the window from top to bottom.
TEST_F(WindowTest, TabOrderFollowsTheLayoutFromTheTopRowDown) {
  // The list ends with algorithmList again, because Tab from the last control wraps round to the
  // first.
  const char* order[] = {"algorithmList", "password",     "toggleVisibilityButton",
                         "ageKeys",       "protection",   "inputText",
                         "outputText",    "encryptText",  "decryptText",
                         "swap",          "encryptFile",  "decryptFile",
                         "convertFile",   "algorithmList"};
  // Before any Tab is pressed, focus must already be on the list.
  EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>("algorithmList"));
  for (const char* name : order) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(name));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

TEST_F(WindowTest, AnActionWithoutAnAlgorithmAsksForOneAndFocusesTheList) {
  Click("encryptText");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Select the enc/dec algorithm !");
  EXPECT_EQ(boxes_[0].title, u"Error");
  // The missing choice shows as information. Failures in the later tests show as warnings.
  EXPECT_EQ(boxes_[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>("algorithmList"));
  EXPECT_EQ(window_.Text(Control::kOutputText), u"");
}

TEST_F(WindowTest, TypedTextEncryptSwapDecryptGivesTheTextBack) {
  ChooseRc4();
  // Letters outside ASCII, one of them beyond Latin-1, check that the text survives the round trip
  // as UTF-16.
  Type("inputText", "Attack at dawn, caf\u00E9 \u20AC5");
  Type("password", "secret");
  Click("encryptText");
  const std::u16string cipher_text = window_.Text(Control::kOutputText);
  EXPECT_NE(cipher_text, u"Attack at dawn, caf\u00E9 \u20AC5");
  Click("swap");
  EXPECT_EQ(window_.Text(Control::kInputText), cipher_text);
  // Swap moves the output into the input and leaves the output empty, ready for the reverse
  // action.
  EXPECT_EQ(window_.Text(Control::kOutputText), u"");
  Click("decryptText");
  EXPECT_EQ(window_.Text(Control::kOutputText), u"Attack at dawn, caf\u00E9 \u20AC5");
  // The widget's own plain text matches too, so the area shows the text itself here.
  EXPECT_EQ(Area("outputText")->toPlainText(),
            QString::fromUtf8("Attack at dawn, caf\u00E9 \u20AC5"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowTest, EveryByteValueSurvivesTheBoxesEditsAndTheClipboard) {
  const std::u16string text = EveryByteValue();
  ChooseRc4();
  // Set directly rather than typed, so every character goes in as it is.
  window_.SetText(Control::kInputText, text);
  Type("password", "pw");
  Click("encryptText");
  Click("swap");

  // The box shows every character visibly, and typing in it keeps the others.
  TextArea* input = Area("inputText");
  const std::u16string cipher_text = window_.Text(Control::kInputText);
  const std::u16string shown = Shown(input);
  // Either of the two symbol forms is accepted for the control characters.
  EXPECT_TRUE(shown == ShownLinesForm(cipher_text, ControlSymbols::kPictures) ||
              shown == ShownLinesForm(cipher_text, ControlSymbols::kBoxes));
  input->setFocus();
  // Two letters typed after the first character and then erased: the box must give back the other
  // characters exactly, not the symbols it shows for them.
  QTest::keyClick(input, Qt::Key_Home);
  QTest::keyClick(input, Qt::Key_Right);
  QTest::keyClicks(input, QStringLiteral("xy"));
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClick(input, Qt::Key_Backspace);
  EXPECT_EQ(window_.Text(Control::kInputText), cipher_text);

  Click("decryptText");
  EXPECT_EQ(window_.Text(Control::kOutputText), text);
  EXPECT_TRUE(boxes_.empty());

  // Copy puts the exact text on the clipboard; paste brings it back exactly.
  TextArea* output = Area("outputText");
  output->setFocus();
  QTest::keyClick(output, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(output, Qt::Key_C, Qt::ControlModifier);
  // The clipboard must get the real characters, not the symbols shown for them.
  EXPECT_EQ(ToU16(QGuiApplication::clipboard()->text()), text);
  // Type with an empty text only empties the box, so the paste that follows is all it holds.
  Type("inputText", "");
  QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window_.Text(Control::kInputText), text);
}

// A long text (cipher text of a large input) shows the part around the
// cursor, so that typing stays quick; what the box holds, copies and replaces
// is still the whole text.
TEST_F(WindowTest, ALongTextIsEditedAcrossItsShownPartCopiedAndReplacedWhole) {
  // 2^20 characters of 'x', with an escape at every 97th and a line feed at every 3001st from
  // index 50 on. The shown part therefore has symbols in it and more than one line.
  std::u16string text(1 << 20, u'x');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = u'\x1B';
  for (std::size_t i = 50; i < text.size(); i += 3001) text[i] = u'\n';
  window_.SetText(Control::kInputText, text);
  TextArea* input = Area("inputText");
  // Only a part under 20000 characters is put into the widget.
  EXPECT_LT(input->toPlainText().size(), 20000);
  EXPECT_TRUE(input->ShowsPart());
  input->setFocus();
  std::u16string expected = text;

  // Ctrl+End and Ctrl+Home reach the ends of the whole text, not just the ends of the shown part.
  QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(input, QStringLiteral("yz"));
  expected += u"yz";
  QTest::keyClick(input, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClicks(input, QStringLiteral("ab"));
  expected = u"ab" + expected;
  // Right past the shown part's end, then a letter and Backspace and Delete there.
  for (int i = 0; i < 9000; ++i) QTest::keyClick(input, Qt::Key_Right);
  QTest::keyClicks(input, QStringLiteral("m"));
  // After "ab" the cursor stood at 2. 9000 presses of Right move it to 9002 in the whole text,
  // where 'm' goes.
  expected = expected.substr(0, 2 + 9000) + u"m" + expected.substr(2 + 9000);
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClick(input, Qt::Key_Backspace);
  QTest::keyClick(input, Qt::Key_Delete);
  // Two Backspaces take 'm' and the character before it, leaving the cursor at 9001. Delete then
  // takes the character after 'm'. In the text that had 'm' at 9002, indices 9001 to 9003 are
  // gone.
  expected = expected.substr(0, 2 + 9000 - 1) + expected.substr(2 + 9000 - 1 + 3);
  // Enter makes a new line there.
  QTest::keyClick(input, Qt::Key_Return);
  // Enter inserts a line feed at 9001, where the cursor stayed.
  expected = expected.substr(0, 2 + 9000 - 1) + u"\n" + expected.substr(2 + 9000 - 1);
  // Compared inside EXPECT_TRUE, so a failure prints no megabyte of text; the size check that
  // follows gives a readable number instead.
  EXPECT_TRUE(window_.Text(Control::kInputText) == expected);
  EXPECT_EQ(window_.Text(Control::kInputText).size(), expected.size());

  QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(ToU16(QGuiApplication::clipboard()->text()) == expected);
  // Typing with everything selected replaces the whole text, not only the shown part.
  QTest::keyClicks(input, QStringLiteral("q"));
  EXPECT_EQ(window_.Text(Control::kInputText), u"q");
  EXPECT_EQ(input->toPlainText(), QStringLiteral("q"));
}

TEST_F(WindowTest, TheContextMenusCopyTakesTheExactText) {
  // Built with an explicit length of 4, so the string is not cut short at its NUL.
  const std::u16string text = std::u16string(u"a\0b\x1B", 4);
  window_.SetText(Control::kOutputText, text);
  TextArea* output = Area("outputText");
  output->selectAll();
  // A mouse context-menu event on the viewport opens the area's menu. Its copy action is then
  // found by object name.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          output->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(output->viewport(), &event);
  QMenu* menu = output->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  // Closed by hand, since no click has dismissed it.
  menu->close();
  EXPECT_EQ(ToU16(QGuiApplication::clipboard()->text()), text);
}

TEST_F(WindowTest, AccessKeysPressTheButtons) {
  ChooseRc4();
  Type("inputText", "In");
  Type("password", "k");
  // Alt+E, Alt+S and Alt+D match the letters after '&' in the captions. The waits allow each
  // shortcut's work to land through the event loop.
  QTest::keyClick(&window_, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !window_.Text(Control::kOutputText).empty(); }));
  QTest::keyClick(&window_, Qt::Key_S, Qt::AltModifier);  // swap
  EXPECT_TRUE(QTest::qWaitFor([this] { return window_.Text(Control::kOutputText).empty(); }));
  QTest::keyClick(&window_, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return window_.Text(Control::kOutputText) == u"In"; }));
}

// Every button and box is reached with Alt and a letter of its own.
TEST_F(WindowTest, EveryControlHasAnAccessKeyOfItsOwn) {
  // Keyed by the combined key and modifiers, so a second owner of the same key fails the emplace
  // and is reported.
  std::map<int, QString> keys;
  auto add = [&keys](const QString& owner, const QKeySequence& key) {
    EXPECT_FALSE(key.isEmpty()) << owner.toStdString();
    if (key.isEmpty()) return;
    EXPECT_TRUE(keys.emplace(key[0].toCombined(), owner).second)
        << owner.toStdString() << " shares " << key.toString().toStdString();
  };
  for (QAbstractButton* button : window_.centralWidget()->findChildren<QAbstractButton*>()) {
    if (button->objectName() == QStringLiteral("toggleVisibilityButton")) continue;  // by Tab
    // A button's explicit shortcut is used when it has one; otherwise the letter after '&' in its
    // caption is used.
    add(button->objectName(),
        button->shortcut().isEmpty() ? QKeySequence::mnemonic(button->text()) : button->shortcut());
  }
  // Boxes and the list have no caption of their own. A label's '&' letter reaches them through the
  // label's buddy.
  for (QLabel* label : window_.centralWidget()->findChildren<QLabel*>()) {
    if (label->objectName() == QStringLiteral("protection")) continue;  // by Tab, it is no caption
    ASSERT_NE(label->buddy(), nullptr) << label->text().toStdString();
    add(label->buddy()->objectName(), QKeySequence::mnemonic(label->text()));
  }
  // Each named control must own some key, and the map allows at most one owner per key.
  for (const char* name :
       {"algorithmList", "password", "inputText", "outputText", "encryptText", "decryptText",
        "swap", "encryptFile", "decryptFile", "convertFile", "ageKeys"}) {
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [name](const auto& key) {
      return key.second == QLatin1String(name);
    })) << name;
  }
  // Alt+P goes to the password box, and its visibility button follows it.
  QTest::keyClick(&window_, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Box("password"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("toggleVisibilityButton"));
  // Hidden at first; the eye shows it.
  EXPECT_EQ(Box("password")->echoMode(), QLineEdit::Password);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Box("password")->echoMode(), QLineEdit::Normal);
}

// Enter in the password box runs the last action again; before any, nothing.
TEST_F(WindowTest, EnterInThePasswordBoxRunsTheLastAction) {
  ChooseRc4();
  Type("password", "k");
  // Before any action has run, Enter does nothing and shows no box.
  QTest::keyClick(Box("password"), Qt::Key_Return);
  EXPECT_EQ(window_.Text(Control::kOutputText), u"");
  EXPECT_TRUE(boxes_.empty());
  Click("encryptText");
  const std::u16string first = window_.Text(Control::kOutputText);
  Type("inputText", "other");
  Box("password")->setFocus();
  QTest::keyClick(Box("password"), Qt::Key_Return);
  // The output has changed and is not the plain text, so the repeat was an encrypt, the last
  // action run.
  EXPECT_NE(window_.Text(Control::kOutputText), first);
  EXPECT_NE(window_.Text(Control::kOutputText), u"other");
}

// A folder of its own for files.
class WindowFileTest : public WindowTest {
 protected:
  static std::string Read(const fs::path& path) { return testing::ReadFile(path); }
  // Writes 300000 characters of sample text as report.doc and keeps them in content_ for
  // comparison with the decrypted file.
  fs::path WriteSource() {
    content_ = testing::SampleText(300000);
    return box_.Write("report.doc", content_);
  }

  testing::Sandbox box_;
  // Initialised after box_ because members initialise in declaration order, so box_ exists when
  // its root is read.
  const fs::path folder_ = box_.Root();
  std::string content_;
};

TEST_F(WindowFileTest, EncryptsAndDecryptsAFileThroughTheButtons) {
  const fs::path source = WriteSource();
  // The encrypted name is the source's whole name, then the algorithm, then .ENCRYPTED. Decrypting
  // adds .DECRYPTED after that.
  const fs::path encrypted = folder_ / "report.docRC4.ENCRYPTED";
  const fs::path decrypted = folder_ / "report.docRC4.ENCRYPTED.DECRYPTED";
  std::vector<OpenRequest> requests;
  std::vector<fs::path> answers = {source, encrypted};
  // Each open dialog takes the next answer in order: the source first, then the file the
  // encryption wrote.
  window_.SetOpenHook([&](const OpenRequest& request) {
    requests.push_back(request);
    fs::path answer = answers.front();
    answers.erase(answers.begin());
    return std::vector<fs::path>{answer};
  });
  ChooseRc4();
  Type("password", "file password");

  Click("encryptFile");
  // The file job ends after the click returns, so the test waits for the form to go idle.
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(fs::exists(encrypted));
  EXPECT_NE(Read(encrypted), content_);
  EXPECT_EQ(Child<QLabel>("status")->text(),
            QStringLiteral("Encrypted to ") + QString::fromStdString(encrypted.string()));
  EXPECT_TRUE(Button("encryptFile")->isEnabled());
  EXPECT_FALSE(Child<QProgressBar>("progress")->isVisible());

  Click("decryptFile");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Read(decrypted), content_);
  EXPECT_EQ(Child<QLabel>("status")->text(),
            QStringLiteral("Decrypted to ") + QString::fromStdString(decrypted.string()));

  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, u"Select the file to encrypt");
  EXPECT_EQ(requests[0].filter, u"All files (*.*)|*.*");
  EXPECT_EQ(requests[1].title, u"Select the file to decrypt");
  // Decrypt's filter lists this algorithm's files first, then all files.
  EXPECT_EQ(requests[1].filter, u"Files encrypted with RC4 (RC4)|*.*.ENCRYPTED|All files (*)|*");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowFileTest, ADroppedFileIsEncryptedAfterTheUserChoosesEncrypt) {
  const fs::path source = WriteSource();
  std::vector<std::u16string> asked;
  // Every question is answered with Encrypt, as a user choosing it would.
  window_.SetAskHook([&](const std::u16string& question, bool) {
    asked.push_back(question);
    return FileAction::kEncrypt;
  });
  ChooseRc4();
  Type("password", "pw");

  // The same drag and drop as DropFiles does, checked with EXPECT rather than ASSERT.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(source.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &drop);

  // The question comes after the drop has returned, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::u16string>{u"Encrypt or decrypt 'report.doc' with RC4?"});
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(fs::exists(folder_ / "report.docRC4.ENCRYPTED"));
  EXPECT_TRUE(boxes_.empty());
}

// Three font sizes in turn. Each window's minimum width must grow with the font, which shows the
// layout is measured rather than fixed.
TEST(WindowFont, TheDesktopFontIsUsedAndEveryCaptionFitsItsButton) {
  const QFont desktop_font = QApplication::font();
  int previous_width = 0;
  for (const double points : {9.0, 12.0, 16.0}) {
    SCOPED_TRACE(points);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    QApplication::setFont(font);
    MainWindow window;
    MainForm form(window, Formats());
    form.Load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The central widget takes the application's font at its exact point size.
    EXPECT_EQ(window.centralWidget()->font().pointSizeF(), points);
    EXPECT_GT(window.minimumSizeHint().width(), previous_width);
    previous_width = window.minimumSizeHint().width();
    for (QPushButton* button : window.centralWidget()->findChildren<QPushButton*>()) {
      SCOPED_TRACE(button->objectName().toStdString());
      EXPECT_TRUE(driver::CaptionFits(*button, 4)) << button->width() << " x " << button->height();
    }
  }
  // Restored so that later tests see the desktop font.
  QApplication::setFont(desktop_font);
}

// A style sheet's font reaches the controls without the desktop font
// changing: the layout follows it all the same.
TEST(WindowFont, AStyleSheetFontOf14PointsClipsNoCaption) {
  // Kept so that the end of the test can put it back.
  const QString sheet = qApp->styleSheet();
  qApp->setStyleSheet(QStringLiteral("* { font-size: 14pt; }"));
  {
    MainWindow window;
    MainForm form(window, Formats());
    form.Load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QPushButton* button : window.centralWidget()->findChildren<QPushButton*>()) {
      SCOPED_TRACE(button->objectName().toStdString());
      // The sheet sets every button's font to 14 points.
      EXPECT_EQ(button->font().pointSizeF(), 14);
      EXPECT_TRUE(driver::CaptionFits(*button, 4)) << button->width() << " x " << button->height();
    }
  }
  // Restored so that later windows are not styled by the sheet.
  qApp->setStyleSheet(sheet);
}

// The text boxes start empty: typing gives just what was typed, Enter makes a
// new line, and Ctrl+Enter encrypts.
TEST_F(WindowTest, TheTextBoxesTakeLinesAndCtrlEnterActs) {
  ChooseRc4();
  Type("password", "k");
  TextArea* input = Area("inputText");
  // A click in the middle of the viewport gives the area focus, as a user's click would.
  QTest::mouseClick(input->viewport(), Qt::LeftButton, {}, input->viewport()->rect().center());
  ASSERT_EQ(QApplication::focusWidget(), input);
  QTest::keyClicks(input, QStringLiteral("hello"));
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClicks(input, QStringLiteral("world"));
  // Shift+Enter also starts a new block: three blocks, and two line feeds in the text.
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(input, QStringLiteral("!"));
  EXPECT_EQ(window_.Text(Control::kInputText), u"hello\nworld\n!");
  EXPECT_EQ(input->document()->blockCount(), 3);
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
  const std::u16string cipher_text = window_.Text(Control::kOutputText);
  EXPECT_FALSE(cipher_text.empty());
  EXPECT_EQ(window_.Text(Control::kInputText), u"hello\nworld\n!") << "Ctrl+Enter adds no line";
  Click("swap");
  Click("decryptText");
  EXPECT_EQ(window_.Text(Control::kOutputText), u"hello\nworld\n!");
  // A pasted paragraph keeps its lines.
  QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree"));
  Type("inputText", "");
  QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
  // The pasted \r\n is kept as it is, while the box shows three lines.
  EXPECT_EQ(window_.Text(Control::kInputText), u"one\ntwo\r\nthree");
  EXPECT_EQ(input->document()->blockCount(), 3);
}

TEST_F(WindowTest, ThePasswordBoxHidesAndShowsItsTextWithTheSamePassword) {
  TextBox* password = Box("password");
  QAction* toggle = password->findChild<QAction*>(QStringLiteral("toggleVisibility"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);  // hidden at first
  Type("password", "k\u00E9y");
  // The line edit holds masks, not the typed password.
  EXPECT_TRUE(password->text() != QString::fromUtf8("k\u00E9y"));
  EXPECT_EQ(window_.Text(Control::kPassword), u"k\u00E9y");
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  password->setFocus();
  QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
  // Copying from a hidden box leaves the clipboard as it was.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));  // nothing copied
  QTest::keyClick(password, Qt::Key_End);
  QTest::keyClicks(password, QStringLiteral("2"));
  // Typing at the end of a hidden box still adds to the exact password.
  EXPECT_EQ(window_.Text(Control::kPassword), u"k\u00E9y2");

  toggle->trigger();  // the eye shows it
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(password->text(), QString::fromUtf8("k\u00E9y2"));
  toggle->trigger();
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(window_.Text(Control::kPassword), u"k\u00E9y2");
}

// Whether a line edit's text holds only what a hidden box shows: as many
// mask characters as the password has, and none of its characters.
::testing::AssertionResult HoldsOnlyMasks(const QLineEdit& box, std::u16string_view password) {
  const QString text = box.text();
  // Equal counts mean one mask per UTF-16 unit of the password.
  if (static_cast<std::size_t>(text.size()) != password.size()) {
    return ::testing::AssertionFailure() << "holds " << text.size() << " characters";
  }
  for (const QChar c : text) {
    // A letter or digit is refused as well, so no password character, of any password, passes for
    // a mask.
    if (password.find(c.unicode()) != std::u16string_view::npos || c.isLetterOrNumber()) {
      return ::testing::AssertionFailure() << "holds " << text.toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

// All NULs means the buffer shared with the line edit was wiped in place.
bool AllZero(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() == 0; });
}

// While the password is hidden the line edit never holds its characters:
// the box makes every edit on the exact text itself, and keeps no undo
// history of it.
TEST_F(WindowTest, AHiddenPasswordNeverReachesTheLineEditsText) {
  TextBox* password = Box("password");
  ASSERT_TRUE(password->Hidden());  // from the start
  QGuiApplication::clipboard()->setText(QStringLiteral("p\u00E4ste"));
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::u16string exact;
  };
  // Each case starts from the same typed password and makes one edit. exact is what the box must
  // hold afterwards.
  const std::vector<Case> cases = {
      {"typed", [] {}, u"s3cr\u00E9t"},
      {"backspace at the end", [&] { QTest::keyClick(password, Qt::Key_Backspace); },
       u"s3cr\u00E9"},
      {"delete at the start",
       [&] {
         QTest::keyClick(password, Qt::Key_Home);
         QTest::keyClick(password, Qt::Key_Delete);
       },
       u"3cr\u00E9t"},
      {"typed over a selection",
       [&] {
         QTest::keyClick(password, Qt::Key_Home);
         QTest::keyClick(password, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClick(password, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClicks(password, QStringLiteral("Z"));
       },
       u"Zcr\u00E9t"},
      {"pasted in the middle",
       [&] {
         QTest::keyClick(password, Qt::Key_Home);
         QTest::keyClick(password, Qt::Key_Right);
         // Pasting after the first character puts the clipboard's text there.
         QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
       },
       u"sp\u00E4ste3cr\u00E9t"},
      {"cut, which copies nothing",
       [&] {
         QTest::keyClick(password, Qt::Key_End);
         QTest::keyClick(password, Qt::Key_Left, Qt::ShiftModifier);
         // Cut must take the last character out and still leave the clipboard's text alone.
         QTest::keyClick(password, Qt::Key_X, Qt::ControlModifier);
       },
       u"s3cr\u00E9"},
      {"committed by an input method",
       [&] {
         // An input method commits a character without any key event, a second way for text to
         // arrive.
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("\u5BC6"));
         QApplication::sendEvent(password, &commit);
       },
       u"s3cr\u00E9t\u5BC6"},
      {"undo, which has nothing to undo",
       [&] { QTest::keyClick(password, Qt::Key_Z, Qt::ControlModifier); }, u"s3cr\u00E9t"},
  };
  // The line edit tells of each edit it makes itself: there must be none,
  // or the typed characters were in its text and its undo history.
  int line_edit_edits = 0;
  // QLineEdit emits textEdited only for edits it makes from user input, so a count of zero means
  // the box handled each edit itself.
  QObject::connect(password, &QLineEdit::textEdited, [&line_edit_edits] { ++line_edit_edits; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Type empties the box first, so every case starts from the same password.
    Type("password", "s3cr\u00E9t");
    c.edit();
    EXPECT_EQ(window_.Password().View(), c.exact);
    EXPECT_TRUE(HoldsOnlyMasks(*password, c.exact));
    EXPECT_EQ(line_edit_edits, 0);
    EXPECT_FALSE(password->isUndoAvailable());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("p\u00E4ste"));
  }

  // Shown, the password is the box's text again; hidden, masks once more.
  password->findChild<QAction*>(QStringLiteral("toggleVisibility"))->trigger();
  EXPECT_EQ(password->text(), QStringLiteral("s3cr\u00E9t"));
  password->findChild<QAction*>(QStringLiteral("toggleVisibility"))->trigger();
  EXPECT_TRUE(HoldsOnlyMasks(*password, u"s3cr\u00E9t"));
  EXPECT_EQ(window_.Password().View(), u"s3cr\u00E9t");
}

// The exact password typed into the hidden box is the one the action uses.
TEST_F(WindowTest, AHiddenPasswordReachesTheActionExactly) {
  ChooseRc4();
  ASSERT_TRUE(Box("password")->Hidden());
  Type("inputText", "Attack at dawn");
  Type("password", "s\u00E9cret");
  Click("encryptText");
  EXPECT_TRUE(boxes_.empty());
  // The expected output is the same text job run directly with the same password forms. Equal
  // output means the exact password reached the cipher.
  EXPECT_EQ(window_.Text(Control::kOutputText),
            RunTextJob(Direction::kEncrypt, *FindAlgorithm("RC4"), u"Attack at dawn",
                       PasswordForms(u"s\u00E9cret")));
}

// A password shown is wiped where the line edit held it: when it is hidden
// again, when it changes, and when the box goes. (The QString handed out
// shares the line edit's buffer, so it shows what became of that buffer.)
TEST_F(WindowTest, AShownPasswordIsWipedWhereTheLineEditHeldIt) {
  struct Case {
    const char* name;
    std::function<void(TextBox&)> leave;
  };
  // Three ways for the shown text to leave the line edit: hidden again, edited, or replaced.
  const std::vector<Case> cases = {
      {"hidden again", [](TextBox& box) { box.SetHidden(true); }},
      {"changed", [](TextBox& box) { QTest::keyClicks(&box, QStringLiteral("!")); }},
      {"replaced", [](TextBox& box) { box.SetExact(u"other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBox box;
    box.show();
    box.SetExact(u"s3cr\u00E9t");
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_End);
    // Taken after focus and End, as a user leaves the box.
    const QString held = box.text();
    ASSERT_EQ(held, QStringLiteral("s3cr\u00E9t"));
    c.leave(box);
    EXPECT_TRUE(AllZero(held)) << held.toStdString();
  }
  // Declared outside the block so it outlives the box, whose end must wipe the buffer they shared.
  QString held;
  {
    TextBox box;
    box.SetExact(u"s3cr\u00E9t");
    held = box.text();
  }
  EXPECT_TRUE(AllZero(held)) << "the box went";
}

TEST_F(WindowTest, ErrorsShowAsWarningsTitledWithTheWindow) {
  // With no hook, the box really shows and is answered by clicking OK.
  window_.SetMessageBoxHook({});
  ChooseRc4();
  Type("password", "pw");
  // A CJK character makes encrypting fail, and the error must name it by its code point.
  Type("inputText", "\u4E2D");
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool answered = false;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    answered = true;
  });
  // Queued, so the click runs inside the wait below, and the test stays free to answer the modal
  // box.
  QMetaObject::invokeMethod(Button("encryptText"), &QPushButton::click, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
  EXPECT_EQ(title, QStringLiteral("Encryption / Decryption"));
  EXPECT_TRUE(text.contains(QStringLiteral("U+4E2D"))) << text.toStdString();
  EXPECT_EQ(icon, QMessageBox::Warning);
}

// A source of this many bytes, written sparse so that it costs no time.
fs::path LargeSource(const testing::Sandbox& box, const std::string& name, std::uintmax_t size) {
  const fs::path source = box.Write(name, "");
  // resize_file extends the empty file with zeros, giving the source its full size.
  fs::resize_file(source, size);
  return source;
}

TEST_F(WindowFileTest, CryptoApiShowsProgressAndEscapeCancelsIt) {
  // 512 MiB gives enough pieces for the bar to move before the work ends.
  const fs::path source = LargeSource(box_, "big.bin", std::uintmax_t{512} << 20);
  window_.SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  QComboBox* list = Child<QComboBox>("algorithmList");
  list->setFocus();
  QTest::keyClicks(list, QStringLiteral("Crypto"));
  ASSERT_EQ(list->currentText(), QStringLiteral("Crypto API"));
  Type("password", "pw");

  // The bar moves piece by piece; Escape stops the work at the next one.
  QProgressBar* progress = Child<QProgressBar>("progress");
  int first_value = -1;
  // Escape is pressed once, on the first value above zero; first_value keeps later values from
  // pressing it again.
  QObject::connect(progress, &QProgressBar::valueChanged, &window_, [&](int value) {
    if (value > 0 && first_value < 0) {
      first_value = value;
      QTest::keyClick(&window_, Qt::Key_Escape);
    }
  });
  Click("encryptFile");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_GT(first_value, 0);
  // A value below 100 means the work stopped before its end.
  EXPECT_LT(first_value, 100);
  EXPECT_EQ(Child<QLabel>("status")->text(), QStringLiteral("Cancelled; nothing was written."));
  // Only the source is left: the cancelled output was removed.
  EXPECT_EQ(box_.Names(), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowFileTest, TheFileDialogTellsTypesByNameListsOneAlgorithmAndSkipsPseudoFolders) {
  // Contents that say PDF in a name that says nothing: only a dialog that
  // reads files calls it a PDF document.
  box_.Write("bait", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const fs::path source = WriteSource();
  ChooseRc4();
  Type("password", "pw");

  struct Seen {
    QString folder;
    QStringList filters;
    QString bait_type;
  };
  std::vector<Seen> seen;
  // Answers the dialog with a file, after looking at what it shows.
  auto answer_with = [&](const QString& file) {
    driver::WhenModalShows<QFileDialog>([&, file](QFileDialog* dialog) {
      Seen now{dialog->directory().absolutePath(), dialog->nameFilters(), {}};
      // Only the first dialog looks at the bait, in the sandbox folder; later dialogs are left in
      // the folder they open in.
      if (seen.empty()) {  // the bait's type, in its folder
        dialog->setDirectory(QString::fromStdString(folder_.string()));
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QModelIndex bait = model->index(QString::fromStdString((folder_ / "bait").string()));
        // The model fills in types in the background, so the test waits for the bait's type to
        // appear.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->type(bait).isEmpty(); }, 5000));
        now.bait_type = model->type(bait);
      }
      seen.push_back(now);
      // As a user does: the file's whole name typed, then Open.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer_with(QString::fromStdString(source.string()));
  Click("encryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1 && !form_.Busy(); }, 10000));
  // A file under /proc is chosen for the second dialog. The third dialog must still open in the
  // sandbox folder.
  answer_with(QStringLiteral("/proc/version"));
  Click("decryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2 && !form_.Busy(); }, 10000));
  answer_with(QString::fromStdString(source.string()));
  Click("decryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3 && !form_.Busy(); }, 10000));

  const QString folder = QString::fromStdString(folder_.string());
  EXPECT_EQ(seen[1].folder, folder);
  EXPECT_EQ(seen[2].folder, folder);  // not /proc/self
  // Decrypt lists this algorithm's pattern, its name before the ending, followed by all files.
  EXPECT_EQ(seen[1].filters,
            QStringList({"Files encrypted with RC4 (*RC4.ENCRYPTED)", "All files (*)"}));
  // The generic binary type's description: the dialog named the bait by its name, which has no
  // ending, not by what the file holds.
  EXPECT_EQ(seen[0].bait_type,
            QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream")).comment());
}

TEST_F(WindowFileTest, AStopSignalCancelsTheJobLeavesNoFileAndEndsTheLoop) {
  // 1 GiB, so the job is still running when the signal comes.
  const fs::path source = LargeSource(box_, "big.bin", std::uintmax_t{1} << 30);
  window_.SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  ChooseRc4();
  Type("password", "pw");
  // Three signals in turn, on the same window.
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // While stop is in scope, a signal must end exec with 128 plus the signal's number and must
    // close the window.
    StopSignals stop(Module::CloseAndQuit(window_));
    Click("encryptFile");
    // Waits for the bar to move, or for the job to end early; the next line then fails on an early
    // end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Child<QProgressBar>("progress")->value() > 0 || !form_.Busy(); }, 10000));
    ASSERT_TRUE(form_.Busy()) << (boxes_.empty() ? std::string() : Utf16ToUtf8(boxes_.back().text));
    // Raised from inside exec, so the loop it must end is running.
    QTimer::singleShot(0, [signal_number] { ::raise(signal_number); });
    EXPECT_EQ(QApplication::exec(), 128 + signal_number);
    EXPECT_EQ(stop.Received(), signal_number);
    EXPECT_FALSE(form_.Busy());
    EXPECT_FALSE(window_.isVisible());
    EXPECT_EQ(box_.Names(), std::vector<std::string>{"big.bin"});
    EXPECT_FALSE(form_.HasCipher());  // closing released it
    // Setting the list to its own index again brings the cipher back for the next round.
    window_.SetListIndex(window_.ListIndex());
  }
}

TEST(Program, AStopSignalEndsTheWindowByThatSignal) {
  const testing::Sandbox box;
  const fs::path file = box.Write("report.docTea.ENCRYPTED", "not really");
  // Runs the program offscreen with its home in the sandbox, given one file to open.
  testing::Encdec program({file.string()}, {}, {},
                          {"QT_QPA_PLATFORM=offscreen", "HOME=" + box.Root().string()}, {},
                          ENCDEC_GUI_PROGRAM);
  // The signal is sent only once the program catches SIGTERM, so it reaches the handler.
  ASSERT_TRUE(program.WaitUntilCatching(SIGTERM));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Finish().status, 128 + SIGTERM);
  // The file given is left as it was, and nothing is added beside it.
  EXPECT_EQ(box.Names(), std::vector<std::string>{"report.docTea.ENCRYPTED"});
}

TEST(Program, WithoutADisplaySaysSoAndExitsWithStatusOne) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No display of either kind and no platform chosen, so the program cannot open a window.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QLatin1String(name));
  }
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(ENCDEC_GUI_PROGRAM), {});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  // Exit code 1 through a normal exit, not a crash.
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(program.readAllStandardError().contains("no display to open the window on"));
}

TEST_F(WindowTest, AgeTurnsTheTypedTextIntoArmorTheBoxesKeepAndBack) {
  // "a" reaches age, the only item that starts with it.
  ChooseByKeys(QStringLiteral("a"), QStringLiteral("age"));
  Type("password", "\u5BC6\u7801 passphrase");
  Type("inputText", "Attack at dawn, caf\u00E9");
  Click("encryptText");
  // scrypt runs off the window's thread: the window stays responsive meanwhile.
  EXPECT_TRUE(form_.Busy());
  EXPECT_FALSE(Button("encryptText")->isEnabled());
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_TRUE(boxes_.empty()) << Utf16ToUtf8(boxes_[0].text);
  const std::u16string armor = window_.Text(Control::kOutputText);
  EXPECT_TRUE(armor.starts_with(u"-----BEGIN AGE ENCRYPTED FILE-----\n"));
  // It shows as its lines, and is kept exactly.
  EXPECT_EQ(Shown(Area("outputText")), armor);
  // The armor spans at least three lines in the area.
  EXPECT_GE(Area("outputText")->document()->blockCount(), 3);
  Click("swap");
  Click("decryptText");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(window_.Text(Control::kOutputText), u"Attack at dawn, caf\u00E9");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowTest, APasswordLongerThanTheAlgorithmUsesIsNamedInTheStatusLine) {
  // "D" reaches DES, the only item that starts with it.
  ChooseByKeys(QStringLiteral("D"), QStringLiteral("DES"));
  Type("password", "123456789");
  Click("encryptText");
  // Nine characters typed, one more than DES takes.
  EXPECT_EQ(Child<QLabel>("status")->text(),
            QStringLiteral("DES uses only the first 8 characters of a password; the rest does not "
                           "count."));
  Type("password", "12345678");
  Click("encryptText");
  // Exactly eight characters: the status line clears.
  EXPECT_EQ(Child<QLabel>("status")->text(), QString());
}

TEST_F(WindowFileTest, OnSelectAFileToDecryptIsIdentifiedAndOfferedInAQuestionBox) {
  const fs::path source = WriteSource();
  window_.SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  ChooseByKeys(QStringLiteral("T"), QStringLiteral("Tea"));
  Type("password", "pw");
  Click("encryptFile");
  ASSERT_TRUE(WaitUntilIdle());
  const fs::path mystery = folder_ / "mystery";
  // Renamed to a name that gives no algorithm, so only the contents can identify the file.
  fs::rename(folder_ / "report.docTea.ENCRYPTED", mystery);
  // Back to Select, so no algorithm is chosen when decrypting.
  window_.SetListIndex(0);

  window_.SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{mystery}; });
  QString text;
  QString title;
  bool yes_is_default = false;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    yes_is_default = box->defaultButton() == box->button(QMessageBox::Yes);
    EXPECT_NE(box->button(QMessageBox::No), nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  });
  QMetaObject::invokeMethod(Button("decryptFile"), &QPushButton::click, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty() && !form_.Busy(); }, 10000));
  EXPECT_EQ(text, QStringLiteral("mystery looks like Tea. Decrypt it with Tea?"));
  EXPECT_EQ(title, QStringLiteral("Decrypt with Tea?"));
  EXPECT_TRUE(yes_is_default);
  // Answering Yes leaves the list at Select.
  EXPECT_EQ(Child<QComboBox>("algorithmList")->currentText(), QStringLiteral("Select"));
  // The decrypted file is the name with .DECRYPTED added.
  EXPECT_EQ(Read(folder_ / "mystery.DECRYPTED"), content_);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowFileTest, SeveralDroppedFilesAreAskedForTogetherAndRunAsOneBatch) {
  const fs::path a = box_.Write("a.txt", "alpha");
  const fs::path b = box_.Write("b.txt", "beta");
  ChooseRc4();
  Type("password", "pw");
  QString question;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    question = box->text();
    for (QAbstractButton* button : box->buttons()) {
      // The box has its own buttons, so Encrypt is found by its caption.
      if (button->text() == QStringLiteral("&Encrypt")) QTest::mouseClick(button, Qt::LeftButton);
    }
  });
  DropFiles({a, b});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !question.isEmpty(); }, 10000));
  ASSERT_TRUE(WaitUntilIdle());
  // Two files give one question for both, with conversion offered too.
  EXPECT_EQ(question, QStringLiteral("Encrypt, decrypt or convert to age these 2 files with RC4?"));
  EXPECT_EQ(Child<QLabel>("status")->text(), QStringLiteral("2 done, 0 failed, 0 skipped"));
  EXPECT_EQ(box_.Names(), (std::vector<std::string>{"a.txt", "a.txtRC4.ENCRYPTED", "b.txt",
                                                    "b.txtRC4.ENCRYPTED"}));
  EXPECT_FALSE(Child<QProgressBar>("progress")->isVisible());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowFileTest, TheFileDialogTakesSeveralFilesForOneBatch) {
  box_.Write("a.txt", "alpha");
  box_.Write("b.txt", "beta");
  ChooseRc4();
  Type("password", "pw");
  // Starts with a mode other than the expected one, so a dialog that never showed cannot pass.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool answered = false;
  driver::WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
    mode = dialog->fileMode();
    dialog->setDirectory(QString::fromStdString(folder_.string()));
    // As a user does: both names typed, each in quotes, then Open.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QStringLiteral("\"a.txt\" \"b.txt\""));
    static_cast<QDialog*>(dialog)->accept();
    answered = true;
  });
  Click("encryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !form_.Busy(); }, 10000));
  // ExistingFiles lets the dialog return several files, all of which must exist.
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  EXPECT_EQ(Child<QLabel>("status")->text(), QStringLiteral("2 done, 0 failed, 0 skipped"));
  EXPECT_TRUE(fs::exists(folder_ / "a.txtRC4.ENCRYPTED"));
  EXPECT_TRUE(fs::exists(folder_ / "b.txtRC4.ENCRYPTED"));
}

TEST_F(WindowFileTest, ABatchsFailuresAreListedAndALongListGoesUnderShowDetails) {
  window_.SetMessageBoxHook({});
  std::vector<fs::path> damaged;
  // 14 files named "aa" to "nn", each holding 64 bytes from its own seed.
  for (char letter = 'a'; letter < 'a' + 14; ++letter) {
    // Not text in any encoding (64 'x' would be plain text, not a damaged file).
    damaged.push_back(box_.Write(std::string(2, letter), RandomLooking(64, letter)));
  }
  window_.SetAskHook([](const std::u16string&, bool) { return FileAction::kDecrypt; });
  ChooseByKeys(QStringLiteral("T"), QStringLiteral("Tea"));
  Type("password", "pw");
  QString text;
  QStringList shown;
  QStringList detailed;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    shown = box->informativeText().split(QLatin1Char('\n'));
    detailed = box->detailedText().split(QLatin1Char('\n'));
    icon = box->icon();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  // The folder itself is dropped, and the files inside it make the batch.
  DropFiles({folder_});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty() && !form_.Busy(); }, 20000));
  EXPECT_EQ(text, QStringLiteral("14 files could not be decrypted; nothing was written for them."));
  EXPECT_EQ(icon, QMessageBox::Warning);
  const QString reason = QStringLiteral(": ") +
                         QString::fromStdString(testing::SizeMessage("Tea")) +
                         QStringLiteral(" (wrong password, wrong algorithm, or a damaged file)");
  // Listed by name, whichever job failed first.
  ASSERT_EQ(detailed.size(), 14);
  // The details list all 14 files in order of name.
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(detailed[i], QString::fromStdString(damaged[i].string()) + reason);
  }
  // The box lists 11 names and one last line for the other 3, making 14.
  ASSERT_EQ(shown.size(), 12);
  EXPECT_EQ(shown.mid(0, 11), detailed.mid(0, 11));
  EXPECT_EQ(shown[11], QStringLiteral("\u2026 and 3 more under Show Details"));
  EXPECT_EQ(Child<QLabel>("status")->text(), QStringLiteral("0 done, 14 failed, 0 skipped"));
  EXPECT_EQ(box_.Names().size(), 14u);
}

// Qt would take a name such as "0<b>x<!--" for HTML and hide every line after
// it; the boxes and the status line show names as they are.
TEST_F(WindowFileTest, NamesThatLookLikeHtmlShowAsTheyAre) {
  window_.SetMessageBoxHook({});
  // Both files fail to decrypt, so both names reach the box.
  const fs::path tricky = box_.Write("0<b>x<!--", RandomLooking(64, 1));
  const fs::path plain = box_.Write("zz", RandomLooking(64, 2));
  window_.SetAskHook([](const std::u16string&, bool) { return FileAction::kDecrypt; });
  ChooseByKeys(QStringLiteral("T"), QStringLiteral("Tea"));
  Type("password", "pw");
  QString shown;
  std::vector<Qt::TextFormat> formats;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    shown = box->informativeText();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) formats.push_back(label->textFormat());
    }
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  DropFiles({tricky, plain});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty() && !form_.Busy(); }, 20000));
  EXPECT_TRUE(shown.contains(QString::fromStdString(tricky.string()))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(plain.string()))) << shown.toStdString();
  ASSERT_FALSE(formats.empty());
  // Every label with text in the box, and the status line, is plain text.
  for (Qt::TextFormat format : formats) EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(Child<QLabel>("status")->textFormat(), Qt::PlainText);
}

// A second Encrypt File of the same source asks before anything is replaced;
// Keep Both is the default, Enter replaces nothing.
TEST_F(WindowFileTest, ASecondEncryptionOfTheSameSourceAsksWithKeepBothAsTheDefault) {
  const fs::path source = WriteSource();
  window_.SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  ChooseRc4();
  Type("password", "first");
  Click("encryptFile");
  ASSERT_TRUE(WaitUntilIdle());
  const std::string earlier = Read(folder_ / "report.docRC4.ENCRYPTED");

  Type("password", "second");
  QString text;
  QString default_button;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    default_button = box->defaultButton()->text();
    // Enter presses the default button.
    QTest::keyClick(box, Qt::Key_Return);
  });
  QMetaObject::invokeMethod(Button("encryptFile"), &QPushButton::click, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 10000));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(text.startsWith(QStringLiteral("'report.docRC4.ENCRYPTED' exists already.")))
      << text.toStdString();
  EXPECT_EQ(default_button, QStringLiteral("&Keep Both"));
  // Keep Both left the earlier file as it was and wrote the new one with " (2)" before the
  // source's extension.
  EXPECT_EQ(Read(folder_ / "report.docRC4.ENCRYPTED"), earlier);
  EXPECT_TRUE(fs::exists(folder_ / "report (2).docRC4.ENCRYPTED"));
}

// The file dialog's history goes to the tests' own home, never the user's.
TEST_F(WindowFileTest, TheFileDialogsHistoryStaysInTheTestsOwnHome) {
  // Set by main before any test runs.
  ASSERT_FALSE(driver::own_home_root.empty());
  ChooseRc4();
  Type("password", "pw");
  bool shown = false;
  driver::WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(QString::fromStdString(folder_.string()));
    dialog->reject();
    shown = true;
  });
  Click("encryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
  // The dialog's history went into the tests' own XDG config folder.
  EXPECT_TRUE(fs::exists(driver::own_home_root / "config/QtProject.conf"));
  EXPECT_EQ(fs::path(qEnvironmentVariable("HOME").toStdString()), driver::own_home_root / "home");
}

// Answers the window's dialog for a key file's passphrase whenever it shows,
// while it lives.
class PassphraseAnswerer {
 public:
  explicit PassphraseAnswerer(QString passphrase) {
    // Every 10 ms, when the active modal widget is the passphrase dialog, types the passphrase
    // into it, presses Enter and counts the time.
    QObject::connect(&timer_, &QTimer::timeout, [this, passphrase] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal->objectName() != QStringLiteral("passphraseDialog")) return;
      ++asked;
      QTest::keyClicks(modal->findChild<TextBox*>(QStringLiteral("keyPassphrase")), passphrase);
      QTest::keyClick(modal, Qt::Key_Return);
    });
    timer_.start(10);
  }
  int asked = 0;

 private:
  // Lives as long as the answerer, so answering stops when the answerer goes.
  QTimer timer_;
};

// "Convert to age…" through its assistant, step by step as a user goes: a
// folder added, a step left unsettled refused on its page with the entries
// kept, the old password typed, the keys chosen in the window offered as the
// new protection, the trial run's findings, Convert, and the result. A re-run
// with a protected identity file asks for its passphrase in the window's own
// dialog and finds the file converted already.
TEST_F(WindowFileTest, ConvertToAgeGoesThroughTheAssistantsSteps) {
  box_.Folder("drive");
  const fs::path plain = box_.Write("drive/letter.txt", testing::SampleText(5000));
  const Algorithm& tea = *FindAlgorithm("Tea");
  const PasswordForms password(u"pw");
  JobSettings settings;
  settings.password = &password;
  // A Tea file made directly, with its plain source then removed, so the folder holds only the
  // file to convert.
  RunJob(PlanFileJob(Direction::kEncrypt, &tea, plain), settings);
  fs::remove(plain);
  // A fresh X25519 identity. Its recipient goes into friends.txt, and its identity file is sealed
  // with a scrypt passphrase, the same one the answerer types later.
  const age::X25519Identity identity = age::X25519Identity::Generate();
  const fs::path recipients = box_.Write("friends.txt", identity.ToRecipient().Encode() + "\n");
  const SecretBytes key_text = age::IdentityFileText(identity, std::chrono::system_clock::now());
  age::Encryptor sealer(
      {std::make_shared<age::ScryptRecipient>(SecretBytes{'o', 'p', 'e', 'n'}, 10)},
      age::Armor::kArmored);
  const Bytes sealed = testing::RunStream(sealer, key_text);
  const fs::path identity_file =
      box_.Write("me.key.age", std::string(sealed.begin(), sealed.end()));

  std::vector<OpenRequest> requests;
  // Open answers, in order: the recipients file, then the folder to convert.
  std::vector<fs::path> answers = {recipients, folder_ / "drive"};
  window_.SetOpenHook([&](const OpenRequest& request) {
    requests.push_back(request);
    const fs::path answer = answers.front();
    answers.erase(answers.begin());
    return std::vector<fs::path>{answer};
  });
  // Loading the recipients through the window's action sets the protection the wizard later
  // offers.
  Child<QAction>("ageRecipients")->trigger();
  EXPECT_EQ(Child<QLabel>("protection")->text(),
            QStringLiteral("age uses: 1 recipient: friends.txt"));

  std::map<std::string, QString> seen;
  bool first_refused = false;
  auto go_through = [&](ConversionWizard* wizard, bool type_password) {
    // On the step before converting, the wizard shows Commit in place of Next.
    auto next = [wizard] {
      QAbstractButton* button = wizard->button(QWizard::NextButton);
      if (!button->isVisible()) button = wizard->button(QWizard::CommitButton);
      return button;
    };
    seen["next enabled at first"] = next()->isEnabled() ? "yes" : "no";
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("addFolder")), Qt::LeftButton);
    QTest::mouseClick(next(), Qt::LeftButton);
    if (type_password) {
      // The step starts where its typing goes.
      QTest::qWait(50);
      seen["focus"] = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
      // Next with no password: refused on the page, which stays.
      QTest::mouseClick(next(), Qt::LeftButton);
      first_refused = wizard->currentId() == ConversionWizard::kPasswords;
      seen["refusal"] =
          wizard->currentPage()->findChild<QLabel*>(QStringLiteral("stepError"))->text();
      auto* box = wizard->findChild<TextBox*>(QStringLiteral("oldPassword"));
      seen["password hidden"] = box->Hidden() ? "yes" : "no";
      box->setFocus();
      QTest::keyClicks(box, QStringLiteral("pw"));
    }
    QTest::mouseClick(next(), Qt::LeftButton);
    seen["protection"] = wizard->findChild<QLabel*>(QStringLiteral("protectionSummary"))->text();
    QTest::mouseClick(next(), Qt::LeftButton);
    // The trial run has ended when Next is enabled again.
    seen["checked"] = QTest::qWaitFor([&] { return next()->isEnabled(); }, 20000) ? "yes" : "no";
    seen["preview"] = wizard->findChild<QLabel*>(QStringLiteral("previewText"))->text();
    QTest::mouseClick(next(), Qt::LeftButton);
    seen["done"] =
        QTest::qWaitFor([&] { return wizard->currentId() == ConversionWizard::kResult; }, 20000)
            ? "yes"
            : "no";
    seen["result"] = wizard->findChild<QLabel*>(QStringLiteral("resultText"))->text();
    QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
  };
  driver::WhenModalShows<ConversionWizard>(
      [&](ConversionWizard* wizard) { go_through(wizard, true); });
  Click("convertFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.count("result") != 0; }, 30000));
  EXPECT_EQ(seen["next enabled at first"], "no") << "nothing to convert yet";
  EXPECT_EQ(seen["checked"], "yes");
  EXPECT_EQ(seen["done"], "yes");
  EXPECT_TRUE(first_refused);
  EXPECT_EQ(seen["refusal"], "Type at least one old password, or load a file of passwords.");
  EXPECT_EQ(seen["password hidden"], "yes");
  EXPECT_EQ(seen["focus"], "oldPassword");
  EXPECT_TRUE(seen["protection"].startsWith(
      QStringLiteral("The new age files will open with: this key: age1")))
      << seen["protection"].toStdString();
  EXPECT_TRUE(seen["preview"].startsWith(QStringLiteral("Will be converted: 1 file.")))
      << seen["preview"].toStdString();
  EXPECT_TRUE(seen["result"].startsWith(QStringLiteral("Converted to age: 1 file.")))
      << seen["result"].toStdString();
  ASSERT_GE(requests.size(), 2u);
  // The second open request asked for a folder.
  EXPECT_NE(requests[1].flags & kPickFolder, 0u);
  // Decrypting with the identity gives back the original sample text.
  age::Decryptor decryptor({std::make_shared<age::X25519Identity>(identity)});
  EXPECT_EQ(testing::TextOf(testing::RunStream(
                decryptor, testing::BytesOf(Read(folder_ / "drive/letter.txt.age")))),
            testing::SampleText(5000));
  EXPECT_TRUE(
      Child<QLabel>("status")->text().startsWith(QStringLiteral("Converted to age: 1 file.")));
  // The conversion report records the file as converted.
  EXPECT_NE(Read(folder_ / "conversion report.jsonl").find("\"status\":\"converted\""),
            std::string::npos);

  // The sealed identity file now, so the rerun must ask for its passphrase.
  answers = {identity_file};
  Child<QAction>("ageIdentity")->trigger();
  EXPECT_EQ(Child<QLabel>("protection")->text(),
            QStringLiteral("age uses: 1 recipient: friends.txt; identity: me.key.age"));
  seen.clear();
  answers = {folder_ / "drive"};
  PassphraseAnswerer answerer(QStringLiteral("open"));
  driver::WhenModalShows<ConversionWizard>([&](ConversionWizard* wizard) {
    // The password is set directly, so go_through skips the typing steps.
    wizard->findChild<TextBox*>(QStringLiteral("oldPassword"))->SetExact(u"pw");
    go_through(wizard, false);
  });
  Click("convertFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.count("result") != 0; }, 30000));
  EXPECT_GE(answerer.asked, 1);
  // The file converted in the first run is left as it is.
  EXPECT_NE(seen["preview"].indexOf(QStringLiteral("Converted before (left as they are): 1 file.")),
            -1)
      << seen["preview"].toStdString();
}

}  // namespace
}  // namespace encdec::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Offscreen, unless the caller has chosen a platform such as a real X server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // own_home lives through RUN_ALL_TESTS and removes its folders after the tests. It sets HOME and
  // the XDG variables before QApplication reads them.
  const encdec::app::driver::OwnHome own_home;
  encdec::app::driver::own_home_root = own_home.Root();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
