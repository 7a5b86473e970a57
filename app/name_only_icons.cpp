/*
 * Answers the file dialog's questions for icons and type names from the name's extension through
 * the MIME database, so the dialog never opens a file to tell its type.
 */
#include "app/name_only_icons.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace encdec::app {

namespace {

QMimeType TypeFromName(const QFileInfo& info) {
  QMimeDatabase types;
  // Folders are named by type directly; matching by extension would not recognise them.
  if (info.isDir()) return types.mimeTypeForName(QStringLiteral("inode/directory"));
  return types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

}  // namespace

NameOnlyIcons::NameOnlyIcons() {
  setOptions(DontUseCustomDirectoryIcons);  // those are read from a file in the folder
}

QIcon NameOnlyIcons::icon(const QFileInfo& info) const {
  if (info.isDir()) return QFileIconProvider::icon(Folder);
  const QMimeType type = TypeFromName(info);
  // The theme's icon for the exact type, else for its generic type, else the provider's plain file
  // icon.
  const QIcon themed = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  return themed.isNull() ? QFileIconProvider::icon(File) : themed;
}

QString NameOnlyIcons::type(const QFileInfo& info) const {
  return TypeFromName(info).comment();
}

}  // namespace encdec::app
