#pragma once

namespace encdec::app::Module {

// True when there is a display to open the window on: an X11 or Wayland
// session, or a Qt platform chosen explicitly.
bool HasDisplay();

// The startup routine: creates the window, shows it modeless and runs until it
// is closed. Returns the program's exit status; without a display it says so
// on stderr and returns 1.
int Main(int argc, char** argv);

}  // namespace encdec::app::Module
