#pragma once

#include "cli/console.h"

namespace encdec::cli {

// While it lives, age plugins run as programs on PATH and talk to the user
// through the console: messages on standard error, questions and secrets
// asked on the terminal (refused to the plugin when there is none).
class TerminalPlugins {
 public:
  explicit TerminalPlugins(Console& console);
  ~TerminalPlugins();
  TerminalPlugins(const TerminalPlugins&) = delete;
  TerminalPlugins& operator=(const TerminalPlugins&) = delete;
};

}  // namespace encdec::cli
