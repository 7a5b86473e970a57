#pragma once

// What the window tests do as a user would, shared by the offscreen tests
// and those under a real X server.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace encdec::app::driver {

// Calls handle with the next modal dialog of type T once it shows; handle
// answers it. The dialog runs its own loop, so the caller goes on waiting in
// its own (QTest::qWaitFor) meanwhile.
template <class T>
void WhenModalShows(std::function<void(T*)> handle) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, handle] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    handle(dialog);
  });
  timer->start();
}

// Whether a button's caption fits inside it with room for its frame: the
// text's width and height with a margin of margin pixels on every side.
inline bool CaptionFits(const QAbstractButton& button, double margin) {
  QString caption = button.text();
  caption.remove(QLatin1Char('&'));
  const QFontMetricsF metrics(button.font());
  return metrics.horizontalAdvance(caption) + 2 * margin <= button.width() &&
         metrics.height() + 2 * margin <= button.height();
}

// The built window program in a child process.
class GuiProgram {
 public:
  // environment: NAME=VALUE settings that replace or add to this one's.
  GuiProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<std::string> settings = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string setting = *entry;
      const std::string name = setting.substr(0, setting.find('=') + 1);
      bool replaced = false;
      for (const std::string& own : environment) replaced = replaced || own.starts_with(name);
      if (!replaced) settings.push_back(setting);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& setting : settings) envp.push_back(const_cast<char*>(setting.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ~GuiProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  GuiProgram(const GuiProgram&) = delete;
  GuiProgram& operator=(const GuiProgram&) = delete;

  // Whether the program has installed a handler for the signal (it then
  // catches it rather than dying of it), within the time given.
  bool WaitUntilCatching(int signal_number, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:") &&
            (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Signal(int signal_number) const { ::kill(pid_, signal_number); }

  // Whether it is still running.
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return false;
  }

  // The exit status, or 128 + the signal that ended it; -1 when it is still
  // running after the time given.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace encdec::app::driver
