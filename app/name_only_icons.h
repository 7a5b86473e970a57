#pragma once

#include <QFileIconProvider>

namespace encdec::app {

// File icons and type names for the file dialog, told from names alone. The
// standard provider reads a file's first bytes when its name says nothing,
// and reading some files blocks for good (/proc/kmsg waits for kernel
// messages), which would hang the dialog.
class NameOnlyIcons : public QFileIconProvider {
 public:
  NameOnlyIcons();

  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

}  // namespace encdec::app
