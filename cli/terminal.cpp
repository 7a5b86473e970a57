#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "io/fd.h"

namespace encdec::cli {
namespace {

// The terminal settings to put back if a signal ends the program while echo is off.
termios saved_settings;
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndDie(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off for as long as it lives.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    handlers_installed_ = true;
    termios quiet = saved_settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    if (!handlers_installed_) return;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
  bool handlers_installed_ = false;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

}  // namespace

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

std::optional<std::string> ReadSecretLine(std::ostream& err, const std::string& prompt) {
  std::string line;
  bool ended = false;
  {
    EchoOff echo_off;
    err << prompt << std::flush;
    // Byte by byte, so that nothing after the line is taken from standard input.
    for (std::uint8_t c; !ended;) {
      if (ReadSome(STDIN_FILENO, {&c, 1}, "the terminal") == 0) break;
      if (c == '\n') {
        ended = true;
      } else {
        line += static_cast<char>(c);
      }
    }
  }
  err << '\n' << std::flush;  // the typed line end was not echoed
  if (!ended && line.empty()) return std::nullopt;
  return line;
}

}  // namespace encdec::cli
