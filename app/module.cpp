#include "app/module.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/main_form.h"
#include "app/main_window.h"
#include "ciphers/registry.h"

namespace encdec::app::Module {

namespace {

constexpr const char* kProgram = "encdec-gui";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

QtMessageHandler previous_handler = nullptr;

// Qt ends the program when its platform plugin cannot reach the display,
// with advice about reinstalling; the user is told plainly instead.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    previous_handler(type, context, message);
    return;
  }
  std::cerr << kProgram << ": cannot open the window: ";
  if (IsSet("WAYLAND_DISPLAY") || IsSet("DISPLAY")) {
    std::cerr << "Qt could not connect to the display";
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
      if (IsSet(name)) std::cerr << " \"" << std::getenv(name) << '"';
    }
  } else {
    std::cerr << "Qt could not start the platform \"" << std::getenv("QT_QPA_PLATFORM") << '"';
  }
  std::cerr << ".\n";
  std::_Exit(1);
}

}  // namespace

bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

int Main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::cerr << kProgram
              << ": no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set).\nStart it from a desktop session; the command-line tool encdec works "
                 "without one.\n";
    return 1;
  }
  previous_handler = qInstallMessageHandler(StartupMessageHandler);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous_handler);
  QApplication::setApplicationName(QStringLiteral("encdec"));
  QGuiApplication::setDesktopFileName(QStringLiteral("encdec-gui"));

  auto window = std::make_unique<MainWindow>();
  MainForm form(*window, Algorithms());
  form.Load();
  window->show();
  return application.exec();
}

}  // namespace encdec::app::Module
