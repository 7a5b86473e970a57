#pragma once

// What the window tests do as a user would, shared by the offscreen tests
// and those under a real X server.

#include <stdlib.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <string>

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
    // Shown on the screen, not only marked visible: before its window is
    // exposed its buttons have no size yet, and a click would miss them.
    if (dialog == nullptr || !dialog->isVisible() || dialog->windowHandle() == nullptr ||
        !dialog->windowHandle()->isExposed()) {
      return;
    }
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

// A HOME and XDG folders of the tests' own for as long as it lives, set
// before the application starts: Qt's file dialog remembers the folders it
// showed in QtProject.conf, which must not fill the user's with test folders.
class OwnHome {
 public:
  OwnHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "encdec-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [variable, name] : folders) {
      const std::filesystem::path folder = root_ / name;
      std::filesystem::create_directory(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      ::setenv(variable, folder.c_str(), 1);
    }
  }
  ~OwnHome() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The tests' own home, once main has made it.
inline std::filesystem::path own_home_root;

}  // namespace encdec::app::driver
