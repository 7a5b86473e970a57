#pragma once

#include <functional>

class QWidget;

namespace encdec::app::Module {

// True when there is a display to open the window on: an X11 or Wayland
// session, or a Qt platform chosen explicitly.
bool HasDisplay();

// The startup routine: creates the window, shows it modeless, offers the files
// named on the command line and runs until it is closed. Returns the
// program's exit status; without a display it says so on stderr and returns
// 1. SIGTERM, SIGHUP or SIGINT close the window, which stops running work and
// cleans up, and then end the program by that signal.
int Main(int argc, char** argv);

// What a stop signal does to the window: closes it (its logic stops running
// work and waits for it) and ends the event loop.
std::function<void(int signal_number)> CloseAndQuit(QWidget& window);

}  // namespace encdec::app::Module
