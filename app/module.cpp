#include "app/module.h"

#include <signal.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/main_form.h"
#include "app/main_window.h"
#include "app/stop_signals.h"
#include "jobs/formats.h"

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

std::function<void(int)> CloseAndQuit(QWidget& window) {
  return [&window](int signal_number) {
    window.close();  // its logic stops running work and waits for it
    QCoreApplication::exit(128 + signal_number);
  };
}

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

  const std::vector<std::filesystem::path> files = FileArguments(argc, argv, std::cerr);

  int status = 0;
  int stop_signal = 0;
  {
    MainWindow window;
    MainForm form(window, Formats());
    form.Load();
    const StopSignals stop(CloseAndQuit(window));
    window.show();
    QTimer::singleShot(0, &window, [&form, &files] { form.OfferFiles(files); });
    status = application.exec();
    stop_signal = stop.Received();
  }
  if (stop_signal != 0) {
    // The work is cleaned up; the program now ends by that signal, as the
    // command line does, so that whoever sent it sees it taken.
    ::signal(stop_signal, SIG_DFL);
    ::raise(stop_signal);
  }
  return status;
}

}  // namespace encdec::app::Module
