// The window as a user meets it: on a real X server with a window manager,
// at the screen scale and desktop font this run was started with, driven
// through its real widgets and its real dialogs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <QWizard>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_dialog.h"
#include "app/main_form.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/text_area.h"
#include "app/text_box.h"
#include "ciphers/registry.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "testing/containers.h"
#include "testing/process.h"
#include "testing/sandbox.h"
#include "text/password.h"
#include "window_driver.h"
#include "x_session.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This run's conditions, from its command line.
struct Conditions {
  // The QT_SCALE_FACTOR for the whole run, from --scale.
  std::string scale = "1";
  double font_points = 0;  // 0: Qt's default font
  // Starts each screenshot's file name. The program-level test runs only when it is "1x".
  std::string name = "1x";
};
Conditions conditions;
// Set in main when the X session is not ready; every test then skips with this text.
std::string skip_reason;
// The X server for the whole run, started in main before any test.
std::optional<gui::XSession> session;

// The window as the program starts it, its dialogs real.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before any widget is made, because main builds no QApplication when the session is
    // not ready.
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    window_.emplace();
    form_.emplace(*window_, Formats());
    form_->Load();
    window_->show();
    window_->activateWindow();
    // Waits until the window manager makes the window active, so the keys and clicks that follow
    // reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*window_));
  }
  void TearDown() override {
    // The form was built on the window, so it is destroyed first.
    form_.reset();
    window_.reset();
  }

  template <class T>
  T* Child(const char* name) {
    T* child = window_->findChild<T*>(QLatin1String(name));
    // A missing name counts as a failure, but null is still returned to the caller.
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
  void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
  void Choose(const QString& item) {
    // findText gives -1 for an absent item, and HasCipher then reports that no cipher is chosen.
    window_->SetListIndex(Child<QComboBox>("algorithmList")->findText(item));
    ASSERT_TRUE(form_->HasCipher());
  }
  bool WaitUntilIdle() {
    // qWaitFor keeps processing events while it polls, so the job's signals get delivered. It
    // returns false after 20 seconds.
    return QTest::qWaitFor([this] { return !form_->Busy(); }, 20000);
  }
  // A picture of the screen around the window and its dialog, the window
  // manager's frames included, when ENCDEC_GUI_SCREENSHOTS names a folder.
  void Screenshot(const std::string& what) {
    const char* folder = std::getenv("ENCDEC_GUI_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0') return;
    QTest::qWait(200);  // let the window manager draw its frames
    QRect area = window_->frameGeometry();
    // The active modal dialog's frame is added, so window and dialog share one picture.
    if (QWidget* dialog = QApplication::activeModalWidget()) area |= dialog->frameGeometry();
    area.adjust(-8, -8, 8, 8);
    const fs::path file = fs::path(folder) / (conditions.name + "-" + what + ".png");
    // Window id 0 grabs the area from the whole screen, so the frames the window manager draws are
    // included.
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromStdString(file.string()));
  }

  testing::Sandbox box_;
  // Declared after box_, so the sandbox already exists when its root is copied.
  const fs::path folder_ = box_.Root();
  std::optional<MainWindow> window_;
  std::optional<MainForm> form_;
};

TEST_F(GuiTest, EveryCaptionFitsAndTheWindowUsesTheDesktopFont) {
  // main sets the application font when --font-points is given, and the window must follow it.
  EXPECT_EQ(window_->centralWidget()->font(), QApplication::font());
  for (QPushButton* button : window_->findChildren<QPushButton*>()) {
    if (button->isHidden()) continue;
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_TRUE(driver::CaptionFits(*button, 4)) << button->width() << " x " << button->height();
  }
  // The whole window is on the screen, frame included.
  const QRect screen = window_->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window_->frameGeometry())) << window_->frameGeometry().width();
  Screenshot("window");
}

TEST_F(GuiTest, AFileJobShowsItsProgressAndItsCancelButtonStopsIt) {
  const fs::path source = box_.Write("big.bin", "");
  // resize_file makes a 1 GiB file without writing it. That is large enough that the job is still
  // running when Cancel is pressed.
  fs::resize_file(source, std::uintmax_t{1} << 30);
  // The hook answers the open request with this file, so no real file dialog appears.
  window_->SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  Choose(QStringLiteral("Crypto API"));
  window_->SetText(Control::kPassword, u"pw");

  QPushButton* cancel = Button("cancel");
  bool clicked = false;
  // The first nonzero progress value shows the job is under way, and clicked keeps it to one
  // click. With the window as context, the lambda is disconnected when the window goes.
  QObject::connect(Child<QProgressBar>("progress"), &QProgressBar::valueChanged, &*window_,
                   [&](int value) {
                     if (value == 0 || clicked) return;
                     clicked = true;
                     EXPECT_TRUE(driver::CaptionFits(*cancel, 4));
                     Screenshot("progress");
                     QTest::mouseClick(cancel, Qt::LeftButton);
                   });
  Click("encryptFile");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(clicked);
  EXPECT_EQ(Child<QLabel>("status")->text(), QStringLiteral("Cancelled; nothing was written."));
  // Only the source is left: the cancelled job wrote no partial output.
  EXPECT_EQ(box_.Names(), std::vector<std::string>{"big.bin"});
  EXPECT_FALSE(cancel->isVisible());
}

TEST_F(GuiTest, AFailedDecryptionShowsAWarningBoxWithTheFileAndTheCause) {
  // Sixty-four bytes of 'x' under a name that names Tea, which the test expects to fail
  // decryption.
  const fs::path source = box_.Write("notes.docTea.ENCRYPTED", std::string(64, 'x'));
  window_->SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  Choose(QStringLiteral("Tea"));
  window_->SetText(Control::kPassword, u"pw");

  QString title;
  QString text;
  QStringList details;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool answered = false;
  // Registered before the click: the warning box is modal, so this handler reads and answers it
  // while the click is still inside its handler.
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    // The informative text is four lines, compared one by one below.
    details = box->informativeText().split(QLatin1Char('\n'));
    icon = box->icon();
    EXPECT_EQ(box->font(), window_->centralWidget()->font());
    EXPECT_TRUE(driver::CaptionFits(*box->button(QMessageBox::Ok), 4));
    Screenshot("message");
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    answered = true;
  });
  Click("decryptFile");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
  EXPECT_EQ(title, QStringLiteral("Encryption / Decryption"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(text, QStringLiteral("'notes.docTea.ENCRYPTED' could not be decrypted; nothing was "
                                 "written."));
  EXPECT_EQ(details,
            QStringList({"File: " + QString::fromStdString(source.string()),
                         "Likely cause: wrong password, wrong algorithm, or a damaged file.",
                         "What to do: Check the password and the algorithm in the list; a file "
                         "that was cut short or changed cannot be decrypted.",
                         "Details: " + QString::fromStdString(testing::SizeMessage("Tea"))}));
  // The failure left nothing beside the source.
  EXPECT_EQ(box_.Names(), std::vector<std::string>{"notes.docTea.ENCRYPTED"});
}

TEST_F(GuiTest, MiddleClickPastesTheExactCipherText) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The test needs the X selection clipboard, where selecting text copies it and a middle click
  // pastes it.
  ASSERT_TRUE(clipboard->supportsSelection());
  Choose(QStringLiteral("RC4"));
  // Cipher text with control characters, which the boxes show as symbols.
  const std::u16string text = std::u16string(u"a\0b\x01\x1B\x7F c\u00FF", 9);
  window_->SetText(Control::kOutputText, text);
  auto* output = Child<TextArea>("outputText");
  auto* input = Child<TextArea>("inputText");

  // Selected with the keyboard, then with the mouse.
  output->setFocus();
  QTest::keyClick(output, Qt::Key_A, Qt::ControlModifier);
  // Ctrl+A alone must put the exact text, NUL and control characters included, into the selection.
  EXPECT_EQ(ToU16(clipboard->text(QClipboard::Selection)), text);
  QTest::keyClick(output, Qt::Key_Home);
  QWidget* area = output->viewport();
  const QRect line = output->cursorRect();
  const QPoint start(1, line.center().y());
  // The drag runs past the end of the line so all of it is taken.
  const QPoint end(area->width() - 2, line.center().y());  // past the text's end
  QTest::mousePress(area, Qt::LeftButton, {}, start);
  QTest::mouseMove(area, end);
  QTest::mouseRelease(area, Qt::LeftButton, {}, end);
  // One selected character per code unit shows that the symbols on screen map back to the original
  // characters.
  EXPECT_EQ(ToU16(output->textCursor().selectedText()).size(), text.size());
  EXPECT_EQ(ToU16(clipboard->text(QClipboard::Selection)), text);

  // Emptied first, so what the middle click leaves is the paste alone.
  window_->SetText(Control::kInputText, u"");
  QTest::mouseClick(input->viewport(), Qt::MiddleButton, {}, input->viewport()->rect().center());
  EXPECT_EQ(window_->Text(Control::kInputText), text);
}

TEST_F(GuiTest, TheStatusLineShortensALongPathAndShowsItWholeInItsTooltip) {
  // A 120-character folder name makes the path wider than the status line.
  const fs::path deep = box_.Folder(std::string(120, 'f'));
  const fs::path source = deep / "report.doc";
  std::FILE* file = std::fopen(source.c_str(), "w");
  std::fputs("hello", file);
  std::fclose(file);
  window_->SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{source}; });
  Choose(QStringLiteral("Tea"));
  window_->SetText(Control::kPassword, u"pw");
  Click("encryptFile");
  ASSERT_TRUE(WaitUntilIdle());

  QLabel* status = Child<QLabel>("status");
  const QString whole = "Encrypted to " + QString::fromStdString(source.string()) + "Tea.ENCRYPTED";
  // The label keeps the whole text; the shortening happens only in what it draws.
  EXPECT_EQ(status->text(), whole);
  // Confirms the text really is wider than the label, so the shortened display is in use.
  EXPECT_GT(status->fontMetrics().horizontalAdvance(whole), status->contentsRect().width());
  QTest::mouseMove(status, status->rect().center());
  // A tooltip event is sent directly rather than waiting out the hover delay.
  QHelpEvent hover(QEvent::ToolTip, status->rect().center(),
                   status->mapToGlobal(status->rect().center()));
  QApplication::sendEvent(status, &hover);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
  QTextDocument shown;
  // The tooltip may be rich text, so it is converted through a document and only its plain text is
  // compared.
  shown.setHtml(QToolTip::text());
  EXPECT_EQ(shown.toPlainText(), whole);
  Screenshot("status");
}

TEST_F(GuiTest, ABatchShowsOneProgressBarWhoseCancelStopsEveryJob) {
  const fs::path folder = box_.Folder("docs");
  for (const char* name : {"one.bin", "two.bin"}) {
    const fs::path file = box_.Write(std::string("docs/") + name, "");
    // Two 1 GiB files, so the batch is still running when it is cancelled.
    fs::resize_file(file, std::uintmax_t{1} << 30);
  }
  Choose(QStringLiteral("Crypto API"));
  window_->SetText(Control::kPassword, u"pw");
  QString question;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    question = box->text();
    for (QAbstractButton* button : box->buttons()) {
      EXPECT_TRUE(driver::CaptionFits(*button, 4)) << button->text().toStdString();
    }
    Screenshot("drop-question");
    for (QAbstractButton* button : box->buttons()) {
      // The ampersand marks the access key, so the caption is compared with it.
      if (button->text() == QStringLiteral("&Encrypt")) QTest::mouseClick(button, Qt::LeftButton);
    }
  });

  QPushButton* cancel = Button("cancel");
  QProgressBar* progress = Child<QProgressBar>("progress");
  QLabel* status = Child<QLabel>("status");
  bool clicked = false;
  // On the first nonzero value the window is checked mid-batch, then cancelled once.
  QObject::connect(progress, &QProgressBar::valueChanged, &*window_, [&](int value) {
    if (value == 0 || clicked) return;
    clicked = true;
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(driver::CaptionFits(*cancel, 4));
    EXPECT_EQ(status->text(), QStringLiteral("Encrypting 2 files \u2026"));
    EXPECT_FALSE(Button("encryptFile")->isEnabled());
    Screenshot("batch-progress");
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
  // A drop is delivered only after its drag-enter event is accepted, so that is asserted first.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&*window_, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&*window_, &drop);
  // On a timeout the status line is printed to show where the batch stood.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, 20000)) << status->text().toStdString();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(
      question,
      QStringLiteral("Encrypt, decrypt or convert to age the files in 'docs' and its subfolders "
                     "with Crypto API?"));
  EXPECT_EQ(status->text(), QStringLiteral("Cancelled; nothing was written."));
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(progress->isVisible());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // Both sources remain and nothing else was added to docs.
  EXPECT_EQ(left, (std::vector<std::string>{"one.bin", "two.bin"}));
}

// The conversion assistant at this scale and font: each step fits on the
// screen with every caption whole, and a picture of each is kept.
TEST_F(GuiTest, EachStepOfTheConversionAssistantFits) {
  box_.Folder("drive");
  const PasswordForms first(u"first");
  const PasswordForms second(u"second");
  const PasswordForms forgotten(u"forgotten");
  // Each file is encrypted through the job code with its own algorithm and password. The plain
  // file is then removed, leaving only encrypted files in drive.
  for (const auto& [name, item, password] : {std::tuple{"drive/letter.txt", "Tea", &first},
                                             {"drive/plan.txt", "Gost", &second},
                                             {"drive/lost.txt", "BlowFish", &forgotten}}) {
    const fs::path plain = box_.Write(name, std::string(3000, 'a') + name);
    JobSettings settings;
    settings.password = password;
    const Job job = PlanFileJob(Direction::kEncrypt, FindAlgorithm(item), plain);
    RunJob(job, settings);
    fs::remove(plain);
  }
  // plan loses the suffix that names its algorithm, yet it is still expected to convert below.
  fs::rename(folder_ / "drive/plan.txtGost.ENCRYPTED", folder_ / "drive/plan");
  window_->SetOpenHook(
      [&](const OpenRequest&) { return std::vector<fs::path>{folder_ / "drive"}; });

  std::vector<std::string> problems;
  bool finished = false;
  // Problems are collected here and asserted only after the assistant has closed.
  auto check_step = [&](QWizard* wizard, const std::string& what) {
    // A short wait lets the step lay out before its buttons are measured.
    QTest::qWait(100);
    for (QAbstractButton* button : wizard->findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      if (!driver::CaptionFits(*button, 2))
        problems.push_back(what + ": " + button->text().toStdString());
    }
    // The window manager places a new window a moment after it maps: it is
    // off the screen only when it stays so.
    const QRect screen = wizard->screen()->availableGeometry();
    if (!QTest::qWaitFor([&] { return screen.contains(wizard->frameGeometry()); }, 3000)) {
      problems.push_back(what + ": off the screen");
    }
    Screenshot("assistant-" + what);
  };
  driver::WhenModalShows<ConversionWizard>([&](ConversionWizard* wizard) {
    // On a commit step the Commit button stands in the place of Next.
    auto next = [wizard] {
      QAbstractButton* button = wizard->button(QWizard::NextButton);
      return button->isVisible() ? button : wizard->button(QWizard::CommitButton);
    };
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("addFolder")), Qt::LeftButton);
    check_step(wizard, "1-sources");
    QTest::mouseClick(next(), Qt::LeftButton);
    auto boxes = wizard->findChildren<TextBox*>(QStringLiteral("oldPassword"));
    boxes.front()->SetExact(u"first");
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("addPassword")),
                      Qt::LeftButton);
    // Read again after addPassword has added a box; back() is the new one.
    boxes = wizard->findChildren<TextBox*>(QStringLiteral("oldPassword"));
    boxes.back()->SetExact(u"second");
    check_step(wizard, "2-passwords");
    QTest::mouseClick(next(), Qt::LeftButton);
    wizard->findChild<TextBox*>(QStringLiteral("newPassphrase"))->SetExact(u"new words");
    wizard->findChild<TextBox*>(QStringLiteral("newPassphraseAgain"))->SetExact(u"new words");
    check_step(wizard, "3-protection");
    QTest::mouseClick(next(), Qt::LeftButton);
    // Next becomes enabled once the check step has finished its check, waiting up to 30 seconds.
    if (!QTest::qWaitFor([&] { return next()->isEnabled(); }, 30000))
      problems.push_back("no check");
    check_step(wizard, "4-check");
    QTest::mouseClick(next(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return wizard->currentId() == ConversionWizard::kResult; }, 30000)) {
      problems.push_back("no result");
    }
    check_step(wizard, "5-result");
    QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
    finished = true;
  });
  Click("convertFile");
  // The whole assistant gets up to 90 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 90000));
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  // letter.txt and plan, whose passwords were given, are converted. lost.txt, under the forgotten
  // password, is not.
  EXPECT_TRUE(fs::exists(folder_ / "drive/letter.txt.age"));
  EXPECT_TRUE(fs::exists(folder_ / "drive/plan.age"));
  EXPECT_FALSE(fs::exists(folder_ / "drive/lost.txt.age"));
  Screenshot("assistant-done-window");
}

TEST_F(GuiTest, AgeIsTheLastItemAndItsArmorFillsTheOutputBox) {
  QComboBox* list = Child<QComboBox>("algorithmList");
  EXPECT_EQ(list->itemText(list->count() - 1), QStringLiteral("age"));
  Choose(QStringLiteral("age"));
  window_->SetText(Control::kPassword, u"correct horse battery staple");
  window_->SetText(Control::kInputText, u"Attack at dawn");
  Click("encryptText");
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(
      window_->Text(Control::kOutputText).starts_with(u"-----BEGIN AGE ENCRYPTED FILE-----"));
  EXPECT_EQ(list->currentText(), QStringLiteral("age"));
  Screenshot("age");
}

TEST_F(GuiTest, OnSelectAFileToDecryptIsOfferedInAQuestionBoxThatFits) {
  // Its content starts like an age header, though its name has no suffix.
  const fs::path file = box_.Write("letter", "age-encryption.org/v1\n-> scrypt AAAA 18\n");
  window_->SetOpenHook([&](const OpenRequest&) { return std::vector<fs::path>{file}; });
  window_->SetText(Control::kPassword, u"pw");  // a typed password lets the window tell
  QString text;
  driver::WhenModalShows<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    EXPECT_EQ(box->font(), window_->centralWidget()->font());
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
      EXPECT_TRUE(driver::CaptionFits(*box->button(button), 4));
    }
    Screenshot("question");
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
  });
  // Queued, so the click runs inside qWaitFor's event processing, where the modal handler answers
  // the question box.
  QMetaObject::invokeMethod(Button("decryptFile"), &QPushButton::click, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 20000));
  EXPECT_EQ(text, QStringLiteral("letter looks like age. Decrypt it with age?"));
  // Answering No leaves the list on Select and starts no job.
  EXPECT_EQ(Child<QComboBox>("algorithmList")->currentText(), QStringLiteral("Select"));
  EXPECT_FALSE(form_->Busy());
}

// A file named on the command line waits, named in the status line, for the
// user's password and button: nothing is asked or run before.
TEST(GuiProgram, WaitsWithItsFileForTheUserAndEndsCleanlyWhenStoppedMidJob) {
  if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
  if (conditions.name != "1x") GTEST_SKIP() << "runs once, in the 1x run";
  // xdotool sends keys to the program's window through the X server, as a user's keyboard would.
  ASSERT_TRUE(gui::OnPath("xdotool")) << "xdotool is not installed (Debian package xdotool)";
  const testing::Sandbox box;
  const fs::path source = box.Write("big.docTea.ENCRYPTED", "");
  // A 1 GiB file gives a job long enough to stop in the middle.
  fs::resize_file(source, std::uintmax_t{1} << 30);
  testing::Streams quiet;
  quiet.in = testing::Stream::kDevNull;
  // With every stream on /dev/null, the program's progress is seen only through ReadSoFar.
  quiet.out = quiet.err = testing::Stream::kDevNull;
  // HOME points into the sandbox, so anything the program writes under HOME stays there.
  testing::Encdec program({source.string()}, quiet, {},
                          {"DISPLAY=" + session->Display(), "QT_QPA_PLATFORM=xcb",
                           "QT_SCALE_FACTOR=1", "HOME=" + box.Root().string(),
                           // in sanitizer builds: see __asan_default_suppressions below
                           "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS").toStdString() +
                               ":strict_string_checks=0"},
                          {}, ENCDEC_GUI_PROGRAM);
  // Once the program has a SIGTERM handler it is running, and a SIGTERM will be caught rather than
  // kill it outright.
  ASSERT_TRUE(program.WaitUntilCatching(SIGTERM));
  const std::uint64_t read_at_start = program.ReadSoFar();
  // 8 << 20 is 8,388,608 bytes; reading more than that past the start-up count counts as the job
  // reading its source.
  const auto job_started = [&] { return program.ReadSoFar() > read_at_start + (8 << 20); };
  QTest::qWait(1500);
  EXPECT_FALSE(job_started());  // nothing runs under a password nobody typed

  // As a user does: the password (the focus is in its box, the name told the
  // algorithm), then Encrypt File by its access key. (xdotool may report a
  // failure after sending the keys, so the result is what counts: the job
  // reading its source.)
  testing::Encdec({"search", "--sync", "--onlyvisible", "--name", "^Encryption / Decryption$",
                   "windowactivate", "--sync", "type", "--delay", "30", "pw"},
                  quiet, {}, {"DISPLAY=" + session->Display()}, {}, "/usr/bin/xdotool")
      .Finish();
  // Up to ten tries of Alt+F, each given a second to start the job.
  for (int attempt = 0; attempt < 10 && !job_started(); ++attempt) {
    testing::Encdec({"key", "alt+f"}, quiet, {}, {"DISPLAY=" + session->Display()}, {},
                    "/usr/bin/xdotool")
        .Finish();
    if (QTest::qWaitFor(job_started, 1000)) break;
  }
  ASSERT_TRUE(job_started());
  program.Signal(SIGTERM);
  // 128 + SIGTERM is 143 on Linux, the status Outcome gives for an end by that signal.
  EXPECT_EQ(program.Finish().status, 128 + SIGTERM);
  // Stopped mid-job, the program leaves only the source.
  EXPECT_EQ(box.Names(), std::vector<std::string>{"big.docTea.ENCRYPTED"});
}

}  // namespace
}  // namespace encdec::app

// What sanitizer builds are told about libraries that Qt's X11 platform loads:
// libdbus keeps a buffer of its own until the program ends, and libxkbcommon
// hands strndup a buffer without a final zero, which strndup allows but
// strict string checks report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
extern "C" const char* __asan_default_suppressions() {
  return "interceptor_via_lib:libxkbcommon-x11.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using encdec::app::conditions;
  // InitGoogleTest has already removed its own flags from argv, so this loop sees only this run's
  // options.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // The offsets are the prefix lengths: 8 for --scale=, 14 for --font-points= and 7 for --name=.
    if (argument.starts_with("--scale=")) conditions.scale = argument.substr(8);
    if (argument.starts_with("--font-points="))
      conditions.font_points = std::stod(argument.substr(14));
    if (argument.starts_with("--name=")) conditions.name = argument.substr(7);
  }
  // Listing tests needs no X server, so it returns before one is started.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const encdec::app::driver::OwnHome own_home;
  encdec::app::driver::own_home_root = own_home.Root();

  encdec::app::session.emplace();
  if (!encdec::app::session->Ready()) {
    encdec::app::skip_reason = encdec::app::session->Problem();
    // Every test then skips with the session's problem, and no QApplication is made.
    return RUN_ALL_TESTS();
  }
  // Set before QApplication, which reads its platform and scale when it starts.
  qputenv("DISPLAY", QByteArray::fromStdString(encdec::app::session->Display()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(conditions.scale));
  QApplication application(argc, argv);
  if (conditions.font_points > 0) {
    // DejaVu Sans at the requested point size replaces Qt's default font for the whole
    // application.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(conditions.font_points);
    QApplication::setFont(font);  // what a desktop's font setting does
  }
  const int status = RUN_ALL_TESTS();
  return status;
}
