/*
 * A Qt wizard that guides a user through converting old encrypted files to age, built from six
 * pages: sources, passwords, new protection, trial run, progress and result. The widgets on each
 * page hold what the user typed. When the user presses Next, validateCurrentPage copies those
 * values into the shared ConversionAssistant's public fields and stays on the page if the matching
 * Check method returns words, which it shows in that page's error line. Entering the trial-run
 * page starts Preview, whose done callback writes the tally and lets Convert be pressed. Entering
 * the progress page starts the real run, and its done callback moves on to the result page. After
 * each page change the focus goes to the page's first control, and short messages go to the
 * announce callback.
 */
#include "app/conversion_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include "app/conversion_assistant.h"
#include "app/qt_text.h"
#include "app/shown_text.h"
#include "app/text_box.h"
#include "secure/secret.h"

namespace encdec::app {

namespace {

// Flags used by every picker call below; each caller adds its own extra flag (multi-select or
// folder) or uses them alone.
constexpr unsigned kExisting = kFileMustExist | kPathMustExist | kLongNames;

// Paired with TextOf: a list item stores its path as text, and this turns that text back into the
// path given to the assistant, both through QFile's file-name encoding.
std::filesystem::path PathOf(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QString TextOf(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A page that is complete when its test says so.
class StepPage : public QWizardPage {
 public:
  // Without a test the page is always complete, and its check then happens only in
  // validateCurrentPage when Next is pressed.
  explicit StepPage(std::function<bool()> complete = {}) : complete_(std::move(complete)) {}
  bool isComplete() const override { return complete_ ? complete_() : true; }
  // Makes the wizard ask isComplete again and enable or disable Next. It must be called after
  // anything the test reads has changed, because a list or flag changing does not tell the page by
  // itself.
  void Changed() { emit completeChanged(); }

 private:
  std::function<bool()> complete_;
};

// Plain text, so a file name or error message containing '<' or '&' is shown as typed and not read
// as markup.
QLabel* Words(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Stays hidden until ShowError fills and shows it. validateCurrentPage hides it again once the
// step passes.
QLabel* ErrorLine() {
  QLabel* label = Words({});
  label->setObjectName(QStringLiteral("stepError"));
  label->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold"));
  label->hide();
  return label;
}

QPushButton* Button(const QString& text, const char* name, const QString& description) {
  auto* button = new QPushButton(text);
  button->setObjectName(QLatin1String(name));
  // The screen reader gets the label without the mnemonic sign or ellipsis: "Add F&iles…" is read
  // as "Add Files". The description also serves as the tooltip.
  button->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("…")));
  button->setAccessibleDescription(description);
  button->setToolTip(description);
  return button;
}

// The accessible name is set here because the placeholder alone is not a name a screen reader is
// sure to read.
TextBox* HiddenBox(const char* name, const QString& accessible_name) {
  auto* box = new TextBox;
  box->setObjectName(QLatin1String(name));
  box->AddVisibilityToggle();
  box->setAccessibleName(accessible_name);
  return box;
}

// A file as the lists show it: from the folder it was added with ("drive/a.txt"),
// or whole when it came some other way.
QString Named(const std::filesystem::path& file, const std::vector<std::filesystem::path>& roots) {
  // The first root that holds the file wins. Paths are taken relative to the root's parent, so the
  // root's own name stays: root /home/u/drive with file /home/u/drive/a.txt gives "drive/a.txt". A
  // source that is itself a file shows as just its name.
  for (const std::filesystem::path& root : roots) {
    const std::filesystem::path relative = file.lexically_relative(root.parent_path());
    // The prefix test stops a file beside the root, such as /home/u/b.txt (relative "b.txt", no
    // ".."), from being shown relative to that root.
    if (!relative.empty() && *relative.begin() != ".." &&
        file.native().starts_with(root.native())) {
      return ToQString(ShownFilePath(relative));
    }
  }
  // No root holds the file, as with one that came some other way, so the whole shown path is used.
  return ToQString(ShownFilePath(file));
}

// Words a label shows, read by a screen reader when it has the focus, with
// no caret drawn in them.
void Readable(QLabel* label) {
  // Selectable by mouse only, so no text caret is drawn. Strong focus lets Tab and FocusStep reach
  // the label, so a screen reader reads it.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFocusPolicy(Qt::StrongFocus);
}

QString Count(std::size_t n, const char* one, const char* several) {
  // Only exactly one takes the singular: 1 gives "1 file", while 0 and 3 give "0 files" and "3
  // files".
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : several);
}

}  // namespace

// The pages are added before AddSources because AddSources writes to sources_, which
// MakeSourcesPage creates, and it refreshes page(kSources).
ConversionWizard::ConversionWizard(ConversionAssistant& assistant, Picker pick,
                                   std::function<void(const std::filesystem::path&)> open,
                                   std::function<void(const QString&)> announce, QWidget* parent)
    : QWizard(parent),
      assistant_(assistant),
      pick_(std::move(pick)),
      open_(std::move(open)),
      announce_(std::move(announce)) {
  setObjectName(QStringLiteral("conversionWizard"));
  setWindowTitle(tr("Convert old files to age"));
  setWizardStyle(QWizard::ClassicStyle);
  // The result page comes only after the conversion has run, so the only button left there is
  // Close.
  setOption(QWizard::NoBackButtonOnLastPage);
  setOption(QWizard::NoCancelButtonOnLastPage);
  setButtonText(QWizard::CommitButton, tr("&Convert"));
  setButtonText(QWizard::NextButton, tr("&Next >"));
  setButtonText(QWizard::BackButton, tr("< &Back"));
  setButtonText(QWizard::FinishButton, tr("&Close"));
  // The whole window accepts drops; dragEnterEvent limits them to the sources page.
  setAcceptDrops(true);
  setPage(kSources, MakeSourcesPage());
  setPage(kPasswords, MakePasswordsPage());
  setPage(kProtection, MakeProtectionPage());
  setPage(kPreview, MakePreviewPage());
  setPage(kProgress, MakeProgressPage());
  setPage(kResult, MakeResultPage());
  // Fills the list from the assistant, so sources set before the wizard opened appear in it.
  AddSources(assistant_.sources);
  // Each step starts where its typing goes, for the keyboard and a screen
  // reader: once the wizard has shown the page, which moves the focus itself.
  connect(this, &QWizard::currentIdChanged, this, [this](int id) {
    // A zero delay runs after QWizard has finished its own focus handling for the new page, which
    // would otherwise override this one.
    QTimer::singleShot(0, this, [this, id] { FocusStep(id); });
    // Again a moment later, should the window manager's activation of the
    // wizard (after a file dialog, say) have left no control with the focus.
    QTimer::singleShot(250, this, [this, id] {
      QWidget* focused = QApplication::focusWidget();
      // A focus that sits outside the current page counts as lost, just as no focus does.
      if (focused == nullptr || currentPage() == nullptr || !currentPage()->isAncestorOf(focused)) {
        FocusStep(id);
      }
    });
  });
  // The width scales with the font, about 80 average characters, so subtitles and shown paths wrap
  // less.
  setMinimumWidth(fontMetrics().averageCharWidth() * 80);
}

QWizardPage* ConversionWizard::MakeSourcesPage() {
  // Next is allowed only with at least one entry. AddSources and Remove call Changed so this test
  // runs again.
  auto* page = new StepPage([this] { return sources_->count() > 0; });
  page->setObjectName(QStringLiteral("sourcesPage"));
  page->setTitle(tr("Step 1 of 5: What to convert"));
  page->setSubTitle(
      tr("Add the old encrypted files, or folders holding them (with their "
         "subfolders). You can also drop them here. The old files are kept."));
  sources_ = new QListWidget;
  sources_->setObjectName(QStringLiteral("conversionSources"));
  sources_->setAccessibleName(tr("Files and folders to convert"));
  // Extended selection lets Remove drop several entries at once.
  sources_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* label = new QLabel(tr("&Files and folders to convert:"));
  label->setBuddy(sources_);
  auto* add_files = Button(tr("Add F&iles…"), "addFiles", tr("Adds old encrypted files"));
  auto* add_folder = Button(tr("Add F&older…"), "addFolder",
                            tr("Adds a folder: its files at any depth are converted"));
  remove_source_ = Button(tr("&Remove"), "removeSources", tr("Removes the chosen entries"));
  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {add_files, add_folder, remove_source_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(sources_, 1);
  row->addLayout(buttons);
  sources_error_ = ErrorLine();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  layout->addLayout(row, 1);
  layout->addWidget(sources_error_);
  connect(add_files, &QPushButton::clicked, this, [this] {
    // If the picker returns nothing, AddSources adds nothing and the list is left as it was.
    AddSources(pick_({u"Old encrypted files|*.*.ENCRYPTED|All files (*)|*",
                      u"Select the files to convert to age", kExisting | kAllowMultiSelect}));
  });
  connect(add_folder, &QPushButton::clicked, this, [this] {
    AddSources(pick_({{}, u"Select a folder to convert to age", kExisting | kPickFolder}));
  });
  connect(remove_source_, &QPushButton::clicked, this, [this, page] {
    // Deleting the items also takes them out of the list. Nothing stays selected, so Remove is
    // disabled, and Changed checks the count again.
    qDeleteAll(sources_->selectedItems());
    remove_source_->setEnabled(false);
    page->Changed();
  });
  connect(sources_, &QListWidget::itemSelectionChanged, this,
          [this] { remove_source_->setEnabled(!sources_->selectedItems().isEmpty()); });
  // Starts disabled because nothing is selected yet.
  remove_source_->setEnabled(false);
  return page;
}

// Entries are appended as given, duplicates included. The text shown is for display only; the raw
// path text goes into UserRole, which validateCurrentPage reads back, so the display form never
// reaches the conversion.
void ConversionWizard::AddSources(const std::vector<std::filesystem::path>& sources) {
  for (const std::filesystem::path& source : sources) {
    auto* item = new QListWidgetItem(ToQString(ShownFilePath(source)), sources_);
    item->setData(Qt::UserRole, TextOf(source));
  }
  // page() returns null when no page has that id, and dynamic_cast then yields null, so nothing is
  // refreshed in that case.
  if (auto* page = dynamic_cast<StepPage*>(this->page(kSources))) page->Changed();
}

QWizardPage* ConversionWizard::MakePasswordsPage() {
  // No completeness test: Next is always enabled here, and CheckPasswords decides in
  // validateCurrentPage.
  auto* page = new StepPage;
  page->setObjectName(QStringLiteral("passwordsPage"));
  page->setTitle(tr("Step 2 of 5: The old passwords"));
  page->setSubTitle(
      tr("Type every password the old files were encrypted with, one in each "
         "box. Each is tried on every file until one fits."));
  password_rows_ = new QVBoxLayout;
  auto* add =
      Button(tr("&Add another password"), "addPassword", tr("Adds a box for one more password"));
  auto* load = Button(tr("&Load passwords from a file…"), "loadPasswordFile",
                      tr("Chooses a text file holding one password on each line"));
  password_file_ = Words(tr("No password file loaded."));
  password_file_->setObjectName(QStringLiteral("passwordFile"));
  algorithm_ = new QComboBox;
  algorithm_->setObjectName(QStringLiteral("unnamedAlgorithm"));
  algorithm_->setAccessibleName(tr("Algorithm of files whose names say nothing"));
  // The combo box index is stored unchanged as assistant_.algorithm, so the order of items must
  // match the order AlgorithmChoices returns: index 0 is "tell from each file", then the legacy
  // items from 1.
  for (const std::u16string& choice : assistant_.AlgorithmChoices()) {
    algorithm_->addItem(ToQString(choice));
  }
  auto* algorithm_label = new QLabel(tr("Al&gorithm of files whose names do not tell it:"));
  algorithm_label->setBuddy(algorithm_);
  passwords_error_ = ErrorLine();
  auto* load_row = new QHBoxLayout;
  load_row->addWidget(load);
  load_row->addWidget(password_file_, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(password_rows_);
  layout->addWidget(add, 0, Qt::AlignLeft);
  layout->addSpacing(8);
  layout->addLayout(load_row);
  layout->addSpacing(8);
  layout->addWidget(algorithm_label);
  layout->addWidget(algorithm_);
  layout->addStretch(1);
  layout->addWidget(passwords_error_);
  connect(add, &QPushButton::clicked, this, [this] {
    AddPasswordEntry();
    // back() is the box AddPasswordEntry has just appended.
    password_boxes_.back()->setFocus();
  });
  connect(load, &QPushButton::clicked, this, [this] {
    // Only the path is recorded here; the assistant reads the file later, and Preview refuses if
    // it cannot be read. Picking another file replaces this one.
    const std::vector<std::filesystem::path> picked = pick_(
        {u"Text files (*.txt)|*.txt|All files (*)|*", u"Select a file of passwords", kExisting});
    if (picked.empty()) return;
    assistant_.password_file = picked.front();
    password_file_->setText(tr("Also tried: every line of '%1'.")
                                .arg(ToQString(ShownFilePath(picked.front().filename()))));
  });
  AddPasswordEntry();
  return page;
}

void ConversionWizard::AddPasswordEntry() {
  // The number comes from the current count, not a running counter: if the second of three boxes
  // is removed, the next box added is numbered 3 again.
  const int number = static_cast<int>(password_boxes_.size()) + 1;
  TextBox* box = HiddenBox("oldPassword", tr("Old password %1").arg(number));
  box->setPlaceholderText(tr("Old password %1").arg(number));
  auto* remove = Button(tr("Remove"), "removePassword", tr("Removes this password"));
  remove->setAccessibleName(tr("Remove password %1").arg(number));
  auto* row = new QWidget;
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->addWidget(box, 1);
  row_layout->addWidget(remove);
  password_rows_->addWidget(row);
  password_boxes_.push_back(box);
  // The last remaining box is cleared, not removed, so the page always has a box and FocusStep's
  // front() always has one to focus.
  connect(remove, &QPushButton::clicked, this, [this, row, box] {
    if (password_boxes_.size() == 1) {
      box->SetExact({});
      return;
    }
    // The box leaves the list before its row goes, so TakePasswords never reads a deleted box.
    // deleteLater waits until the click on the row's own button has been handled.
    std::erase(password_boxes_, box);
    row->deleteLater();
  });
}

void ConversionWizard::TakePasswords() {
  // The list is cleared first, so going Back and then Next again does not add the passwords twice.
  assistant_.passwords.clear();
  // Boxes are copied in screen order, empty ones included; the assistant decides which to leave
  // out.
  for (TextBox* box : password_boxes_) {
    SecretText password;
    password.Assign(box->Exact());
    assistant_.passwords.push_back(std::move(password));
  }
  assistant_.algorithm = algorithm_->currentIndex();
}

QWizardPage* ConversionWizard::MakeProtectionPage() {
  // No completeness test: CheckProtection decides when Next is pressed.
  auto* page = new StepPage;
  page->setObjectName(QStringLiteral("protectionPage"));
  page->setTitle(tr("Step 3 of 5: The new protection"));
  page->setSubTitle(
      tr("Choose what will open the new age files. It is not one of the old "
         "passwords unless you type it here."));
  use_passphrase_ = new QRadioButton(tr("A &passphrase you type now"));
  use_passphrase_->setObjectName(QStringLiteral("usePassphrase"));
  passphrase_ = HiddenBox("newPassphrase", tr("New passphrase"));
  passphrase_->setPlaceholderText(tr("New passphrase"));
  passphrase_again_ = HiddenBox("newPassphraseAgain", tr("New passphrase again"));
  passphrase_again_->setPlaceholderText(tr("The same passphrase again"));
  use_keys_ = new QRadioButton(tr("Age &keys from a file (recipients)"));
  use_keys_->setObjectName(QStringLiteral("useKeys"));
  auto* choose_keys = Button(tr("C&hoose a keys file…"), "chooseKeys",
                             tr("Chooses a file of age recipients, one on each line"));
  keys_ = Words({});
  protection_summary_ = Words({});
  protection_summary_->setObjectName(QStringLiteral("protectionSummary"));
  protection_summary_->setStyleSheet(QStringLiteral("font-weight: bold"));
  protection_error_ = ErrorLine();
  auto* group = new QButtonGroup(page);
  group->addButton(use_passphrase_);
  group->addButton(use_keys_);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(use_passphrase_);
  layout->addWidget(passphrase_);
  layout->addWidget(passphrase_again_);
  layout->addSpacing(8);
  layout->addWidget(use_keys_);
  auto* keys_row = new QHBoxLayout;
  keys_row->addWidget(choose_keys);
  keys_row->addWidget(keys_, 1);
  layout->addLayout(keys_row);
  layout->addStretch(1);
  layout->addWidget(protection_summary_);
  layout->addWidget(protection_error_);
  (assistant_.protection == ConversionAssistant::Protection::kRecipients ? use_keys_
                                                                         : use_passphrase_)
      ->setChecked(true);
  // buttonToggled fires for the button that is unchecked and for the one that is checked.
  // ShowProtection reads only the current state, so running it twice changes nothing.
  connect(group, &QButtonGroup::buttonToggled, this, [this] { ShowProtection(); });
  connect(choose_keys, &QPushButton::clicked, this, [this] {
    const std::vector<std::filesystem::path> picked =
        pick_({u"age recipients (age1…, SSH public keys)|*.txt;*.pub|All files (*)|*",
               u"Select a file of age recipients", kExisting});
    if (picked.empty()) return;
    // If loading fails, the earlier recipients and radio choice stay. Only when it succeeds does
    // the page switch to keys.
    const std::u16string error = assistant_.LoadRecipients(picked.front());
    if (!error.empty()) {
      ShowError(protection_error_, error);
      return;
    }
    protection_error_->hide();
    use_keys_->setChecked(true);
    ShowProtection();
  });
  ShowProtection();
  return page;
}

void ConversionWizard::TakeProtection() {
  assistant_.protection = use_keys_->isChecked() ? ConversionAssistant::Protection::kRecipients
                                                 : ConversionAssistant::Protection::kPassphrase;
  // Both passphrase boxes are copied even when keys are chosen; CheckProtection decides which
  // values count.
  assistant_.passphrase.Assign(passphrase_->Exact());
  assistant_.passphrase_again.Assign(passphrase_again_->Exact());
}

void ConversionWizard::ShowProtection() {
  // Writing the choice into the assistant first is what makes ProtectionText describe the selected
  // protection and not the previous one.
  assistant_.protection = use_keys_->isChecked() ? ConversionAssistant::Protection::kRecipients
                                                 : ConversionAssistant::Protection::kPassphrase;
  passphrase_->setEnabled(use_passphrase_->isChecked());
  passphrase_again_->setEnabled(use_passphrase_->isChecked());
  const QString text = ToQString(assistant_.ProtectionText());
  // The text beside the keys button appears only when keys are chosen; the summary below always
  // shows the current choice.
  keys_->setText(use_keys_->isChecked() ? text : QString());
  protection_summary_->setText(tr("The new age files will open with: %1").arg(text));
}

QWizardPage* ConversionWizard::MakePreviewPage() {
  // Complete only once ShowPreview has set preview_ready_. initializePage clears it each time the
  // page is entered, so Convert waits for a fresh trial run.
  auto* page = new StepPage([this] { return preview_ready_; });
  page->setObjectName(QStringLiteral("previewPage"));
  page->setTitle(tr("Step 4 of 5: Check before converting"));
  page->setSubTitle(
      tr("A trial run tried the passwords on every file. Nothing has been "
         "written yet."));
  // On a commit page, Next becomes the Commit button (named "&Convert" in the constructor), and
  // the progress page after it offers no way back.
  page->setCommitPage(true);
  preview_ = Words(tr("Checking the files …"));
  preview_->setObjectName(QStringLiteral("previewText"));
  Readable(preview_);
  accept_unverified_ = new QCheckBox(tr("Also convert files that cannot be chec&ked"));
  accept_unverified_->setObjectName(QStringLiteral("acceptUnverified"));
  accept_unverified_->setAccessibleDescription(
      tr("Short notes and some files look the same under a wrong password; converting them "
         "may give a file of nonsense. The old files are kept either way."));
  // Shown by ShowPreview only when the trial run found results that cannot be checked.
  accept_unverified_->hide();
  preview_error_ = ErrorLine();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(preview_);
  layout->addWidget(accept_unverified_);
  layout->addStretch(1);
  layout->addWidget(preview_error_);
  return page;
}

// This is Preview's done callback, run on the window's thread once the trial run has finished.
void ConversionWizard::ShowPreview() {
  const ConversionTally& tally = assistant_.Previewed();
  // The unverified files are counted inside convert, so they are taken out here: with convert 10
  // and unverified 3, the page says 7 files will be converted and lists the 3 separately.
  const std::size_t sure = tally.convert - tally.unverified;
  QString text = tr("Will be converted: %1.").arg(Count(sure, "file", "files"));
  if (tally.unverified != 0) {
    text += QStringLiteral("\n\n") +
            tr("Cannot be checked: %1 (too short, or looking the same under any password). "
               "They are converted only if you tick the box below; check them afterwards:")
                .arg(Count(tally.unverified, "file", "files"));
    for (const std::filesystem::path& file : tally.unsure) {
      text += QStringLiteral("\n   \u2022 ") + Named(file, assistant_.sources);
    }
  }
  if (tally.already != 0) {
    text +=
        QLatin1Char('\n') +
        tr("Converted before (left as they are): %1.").arg(Count(tally.already, "file", "files"));
  }
  if (tally.not_encrypted != 0) {
    text += QLatin1Char('\n') + tr("Not encrypted (left as they are): %1.")
                                    .arg(Count(tally.not_encrypted, "file", "files"));
  }
  if (!tally.kept.empty()) {
    text += QStringLiteral("\n\n") +
            tr("Cannot be converted: %1:").arg(Count(tally.kept.size(), "file", "files"));
    for (const ConversionTally::Kept& kept : tally.kept) {
      text += QStringLiteral("\n   \u2022 ") + Named(kept.file, assistant_.sources) +
              QStringLiteral(": ") + ToQString(kept.why);
    }
  }
  text += QStringLiteral("\n\n") + tr("Press Convert to write the age files, or Back to "
                                      "change the passwords or the protection.");
  preview_->setText(text);
  accept_unverified_->setVisible(tally.unverified != 0);
  preview_ready_ = true;
  // The static_cast is sound because MakePreviewPage builds this page as a StepPage. Changed
  // enables Convert.
  static_cast<StepPage*>(page(kPreview))->Changed();
  if (announce_) {
    // The spoken summary gives only the two counts; the full list stays in the label for reading.
    announce_(tr("Check done: %1 will be converted, %2 cannot be.")
                  .arg(Count(sure, "file", "files"))
                  .arg(tally.kept.size()));
  }
}

QWizardPage* ConversionWizard::MakeProgressPage() {
  // Next stays disabled while the work runs. Convert's done callback sets converted_ and then
  // moves on to the result page itself.
  auto* page = new StepPage([this] { return converted_; });
  page->setObjectName(QStringLiteral("progressPage"));
  page->setTitle(tr("Converting"));
  page->setSubTitle(
      tr("The age files are being written. Cancel stops at once; nothing "
         "unfinished is kept."));
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("conversionProgress"));
  progress_->setAccessibleName(tr("Conversion progress"));
  // The range matches the percent values Convert reports, from 0 to 100.
  progress_->setRange(0, 100);
  progress_text_ = Words({});
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(progress_);
  layout->addWidget(progress_text_);
  layout->addStretch(1);
  return page;
}

QWizardPage* ConversionWizard::MakeResultPage() {
  auto* page = new StepPage;
  page->setObjectName(QStringLiteral("resultPage"));
  page->setTitle(tr("Step 5 of 5: Done"));
  result_ = Words({});
  result_->setObjectName(QStringLiteral("resultText"));
  Readable(result_);
  open_report_ = Button(tr("&Open the report"), "openReport",
                        tr("Opens the report: one line for each file, saying what was done"));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(result_);
  layout->addWidget(open_report_, 0, Qt::AlignLeft);
  layout->addStretch(1);
  // open_ may be empty; the button then does nothing.
  connect(open_report_, &QPushButton::clicked, this, [this] {
    if (open_) open_(assistant_.ReportFile());
  });
  return page;
}

void ConversionWizard::ShowResult() {
  const ConversionTally& tally = assistant_.Result();
  // A cancelled run says so first, followed by the counts of what was done before it stopped.
  QString text =
      tally.cancelled ? tr("The conversion was cancelled.") + QLatin1Char('\n') : QString();
  text += tr("Converted to age: %1.").arg(Count(tally.convert, "file", "files"));
  if (tally.unverified != 0) {
    text += QLatin1Char('\n') +
            tr("%1 of them could not be checked; open their age files to see that they are "
               "right:")
                .arg(tally.unverified);
    for (const std::filesystem::path& file : tally.unsure) {
      text += QStringLiteral("\n   \u2022 ") + Named(file, assistant_.sources);
    }
  }
  if (tally.already != 0) {
    text += QStringLiteral("\n\n") +
            tr("Converted before: %1.").arg(Count(tally.already, "file", "files"));
  }
  if (!tally.kept.empty()) {
    text +=
        QStringLiteral("\n\n") +
        tr("Kept as they were (not converted): %1:").arg(Count(tally.kept.size(), "file", "files"));
    for (const ConversionTally::Kept& kept : tally.kept) {
      text += QStringLiteral("\n   \u2022 ") + Named(kept.file, assistant_.sources) +
              QStringLiteral(": ") + ToQString(kept.why);
    }
  }
  text += QStringLiteral("\n\n") + tr("The old files are all kept.\nThe report: %1")
                                       .arg(ToQString(ShownFilePath(assistant_.ReportFile())));
  result_->setText(text);
  // Only the first two lines are announced: for a cancelled run, "The conversion was cancelled."
  // and the converted count; otherwise the converted count and the line after it.
  if (announce_) announce_(text.section(QLatin1Char('\n'), 0, 1));
}

void ConversionWizard::ShowError(QLabel* label, const std::u16string& text) {
  label->setText(ToQString(text));
  label->show();
  if (announce_) announce_(label->text());
}

// The widgets are copied into the assistant and the step's check runs. Words back from the check
// keep the page open and show them; nothing typed is cleared.
bool ConversionWizard::validateCurrentPage() {
  std::u16string error;
  QLabel* line = nullptr;
  switch (currentId()) {
    case kSources:
      // Rebuilt from the list each time, so removals and drops made since the last Next are
      // included.
      assistant_.sources.clear();
      for (int i = 0; i < sources_->count(); ++i) {
        assistant_.sources.push_back(PathOf(sources_->item(i)->data(Qt::UserRole).toString()));
      }
      error = assistant_.CheckSources();
      line = sources_error_;
      break;
    case kPasswords:
      TakePasswords();
      error = assistant_.CheckPasswords();
      line = passwords_error_;
      break;
    case kProtection:
      TakeProtection();
      error = assistant_.CheckProtection();
      line = protection_error_;
      break;
    case kPreview:
      // Only the checkbox is stored here. Whether the conversion can start is decided by Convert
      // on the progress page.
      assistant_.accept_unverified = accept_unverified_->isChecked();
      return true;
    default:
      // The progress and result pages have no check of their own.
      return QWizard::validateCurrentPage();
  }
  if (!error.empty()) {
    ShowError(line, error);
    return false;
  }
  line->hide();
  return true;
}

int ConversionWizard::nextId() const {
  // Pages follow in the order of their ids.
  return QWizard::nextId();
}

void ConversionWizard::FocusStep(int id) {
  // The 0 and 250 ms timers may fire after the user has already moved to another page; this check
  // keeps them from pulling the focus back.
  if (currentId() != id) return;
  // The wizard may have lost the window manager's focus to a dialog it opened.
  if (!isActiveWindow()) activateWindow();
  switch (id) {
    case kSources:
      sources_->setFocus();
      break;
    case kPasswords:
      // front() always exists, because the last password box is only ever cleared, never removed.
      password_boxes_.front()->setFocus();
      break;
    case kProtection:
      if (use_passphrase_->isChecked()) {
        passphrase_->setFocus();
      } else {
        // With keys chosen, the radio button gets the focus, since it starts that choice.
        use_keys_->setFocus();
      }
      break;
    case kPreview:
      preview_->setFocus();
      break;
    case kResult:
      result_->setFocus();
      break;
    default:
      break;
  }
}

// QWizard calls this each time a page is entered going forward, so going Back and then Next runs
// the trial run again with the new passwords or protection.
void ConversionWizard::initializePage(int id) {
  QWizard::initializePage(id);
  if (id == kPreview) {
    preview_ready_ = false;
    preview_->setText(tr("Checking the files … nothing is written."));
    preview_error_->hide();
    std::u16string why;
    // If Preview refuses, its reason is shown and preview_ready_ stays false, so Convert remains
    // disabled.
    if (!assistant_.Preview([this] { ShowPreview(); }, why)) ShowError(preview_error_, why);
  } else if (id == kProgress) {
    converted_ = false;
    std::u16string why;
    // The done callback marks the page complete, fills the bar, refreshes Next and then calls
    // next(), which moves to the result page without the user pressing anything.
    const bool started = assistant_.Convert([this](int percent) { progress_->setValue(percent); },
                                            [this] {
                                              converted_ = true;
                                              progress_->setValue(100);
                                              static_cast<StepPage*>(page(kProgress))->Changed();
                                              next();
                                            },
                                            why);
    // If the conversion cannot start, the reason appears under the bar and the page stays
    // incomplete.
    if (!started) progress_text_->setText(ToQString(why));
  } else if (id == kResult) {
    ShowResult();
  }
}

void ConversionWizard::reject() {
  // While work runs, Cancel, Escape or closing the window only asks the assistant to stop. The
  // done callback then moves on to the result page, which reports the cancellation.
  if (assistant_.Running()) {
    assistant_.Cancel();
    return;  // the page moves on once the work has stopped
  }
  QWizard::reject();
}

void ConversionWizard::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are accepted only on the sources page and only with URLs; otherwise the drag is ignored,
  // so dropEvent is never reached.
  if (currentId() == kSources && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ConversionWizard::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> dropped;
  for (const QUrl& url : event->mimeData()->urls()) {
    // URLs that are not local files are skipped, so dropping only such URLs adds nothing.
    if (url.isLocalFile()) dropped.push_back(PathOf(url.toLocalFile()));
  }
  AddSources(dropped);
  event->acceptProposedAction();
}

}  // namespace encdec::app
