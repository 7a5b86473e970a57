#include "app/conversion_dialog.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/qt_text.h"
#include "app/shown_text.h"

namespace encdec::app {

namespace {

constexpr unsigned kExisting = kFileMustExist | kPathMustExist | kLongNames;

std::filesystem::path PathOf(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QString TextOf(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QPushButton* Button(const QString& text, const QString& name, const QString& description) {
  auto* button = new QPushButton(text);
  button->setAccessibleName(name);
  button->setAccessibleDescription(description);
  return button;
}

}  // namespace

ConversionDialog::ConversionDialog(const ConversionChoice& choice, Picker pick, QWidget* parent)
    : QDialog(parent), pick_(std::move(pick)) {
  setWindowTitle(tr("Convert to age"));
  setObjectName(QStringLiteral("conversionDialog"));

  auto* intro = new QLabel(
      tr("Each legacy file is decrypted with the password box's password (and, in turn, with "
         "those of the password list) and encrypted to age. A file is converted only when its "
         "result can be shown right; files converted before are skipped."));
  intro->setWordWrap(true);

  sources_ = new QListWidget;
  sources_->setObjectName(QStringLiteral("conversionSources"));
  sources_->setAccessibleName(tr("Files and folders to convert"));
  sources_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* sources_label = new QLabel(tr("&Files and folders to convert:"));
  sources_label->setBuddy(sources_);

  auto* add_files = Button(tr("Add F&iles…"), tr("Add files"), tr("Adds legacy files to convert"));
  add_files->setObjectName(QStringLiteral("addFiles"));
  auto* add_folder = Button(tr("Add F&older…"), tr("Add folder"),
                            tr("Adds a folder: its files at any depth are converted"));
  add_folder->setObjectName(QStringLiteral("addFolder"));
  remove_ = Button(tr("&Remove"), tr("Remove"), tr("Removes the chosen entries from the list"));
  remove_->setObjectName(QStringLiteral("removeSources"));
  auto* source_buttons = new QVBoxLayout;
  source_buttons->addWidget(add_files);
  source_buttons->addWidget(add_folder);
  source_buttons->addWidget(remove_);
  source_buttons->addStretch();
  auto* source_row = new QHBoxLayout;
  source_row->addWidget(sources_, 1);
  source_row->addLayout(source_buttons);

  password_list_ = new QLineEdit(TextOf(choice.password_list));
  password_list_->setObjectName(QStringLiteral("passwordListFile"));
  password_list_->setAccessibleName(tr("Password list file"));
  password_list_->setAccessibleDescription(
      tr("Optional: a file of more passwords, one on each line, tried on each file"));
  password_list_->setPlaceholderText(tr("optional: one per line"));
  auto* browse_list = Button(tr("&Browse…"), tr("Browse for a password list"), {});
  report_ = new QLineEdit(TextOf(choice.report));
  report_->setObjectName(QStringLiteral("reportFile"));
  report_->setAccessibleName(tr("Report file"));
  report_->setAccessibleDescription(
      tr("Optional: a file to write, one JSON line for each file considered"));
  report_->setPlaceholderText(tr("optional: JSON Lines"));
  auto* browse_report = Button(tr("Bro&wse…"), tr("Browse for a report file"), {});

  auto* list_row = new QHBoxLayout;
  list_row->addWidget(password_list_, 1);
  list_row->addWidget(browse_list);
  auto* report_row = new QHBoxLayout;
  report_row->addWidget(report_, 1);
  report_row->addWidget(browse_report);
  auto* form = new QFormLayout;
  auto* list_label = new QLabel(tr("More &passwords:"));
  list_label->setBuddy(password_list_);
  auto* report_label = new QLabel(tr("R&eport:"));
  report_label->setBuddy(report_);
  form->addRow(list_label, list_row);
  form->addRow(report_label, report_row);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons_->button(QDialogButtonBox::Ok)->setText(tr("&Convert"));
  buttons_->button(QDialogButtonBox::Ok)->setAccessibleName(tr("Convert"));
  buttons_->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(sources_label);
  layout->addLayout(source_row, 1);
  layout->addLayout(form);
  layout->addWidget(buttons_);

  connect(add_files, &QPushButton::clicked, this, [this] {
    AddSources(pick_({u"Files encrypted with a legacy algorithm|*.*.ENCRYPTED|All files (*)|*",
                      u"Select the files to convert to age", kExisting | kAllowMultiSelect}));
  });
  connect(add_folder, &QPushButton::clicked, this, [this] {
    AddSources(pick_({{}, u"Select a folder to convert to age", kExisting | kPickFolder}));
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    qDeleteAll(sources_->selectedItems());
    UpdateConvertButton();
  });
  connect(sources_, &QListWidget::itemSelectionChanged, this, [this] { UpdateConvertButton(); });
  connect(browse_list, &QPushButton::clicked, this, [this] {
    PickInto(password_list_,
             {u"Text files (*.txt)|*.txt|All files (*)|*", u"Select a password list", kExisting});
  });
  connect(browse_report, &QPushButton::clicked, this, [this] {
    PickInto(report_, {u"JSON Lines (*.jsonl)|*.jsonl|All files (*)|*", u"Write the report to",
                       kPathMustExist | kSaveFile});
  });
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Room for a path and the fields' hints in the dialog's own font.
  const int characters = fontMetrics().averageCharWidth();
  password_list_->setMinimumWidth(36 * characters);
  report_->setMinimumWidth(36 * characters);
  sources_->setMinimumWidth(48 * characters);

  AddSources(choice.sources);
  sources_->setFocus();
}

ConversionChoice ConversionDialog::Choice() const {
  ConversionChoice choice;
  for (int i = 0; i < sources_->count(); ++i) {
    choice.sources.push_back(PathOf(sources_->item(i)->data(Qt::UserRole).toString()));
  }
  choice.password_list = PathOf(password_list_->text());
  choice.report = PathOf(report_->text());
  return choice;
}

void ConversionDialog::AddSources(const std::vector<std::filesystem::path>& sources) {
  for (const std::filesystem::path& source : sources) {
    auto* item = new QListWidgetItem(ToQString(ShownFilePath(source)), sources_);
    item->setData(Qt::UserRole, TextOf(source));
  }
  UpdateConvertButton();
}

void ConversionDialog::PickInto(QLineEdit* field, const OpenRequest& request) {
  const std::vector<std::filesystem::path> picked = pick_(request);
  if (!picked.empty()) field->setText(TextOf(picked.front()));
}

void ConversionDialog::UpdateConvertButton() {
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(sources_->count() > 0);
  remove_->setEnabled(!sources_->selectedItems().isEmpty());
}

}  // namespace encdec::app
