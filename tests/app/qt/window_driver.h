#pragma once

// What the window tests do as a user would, shared by the offscreen tests
// and those under a real X server.

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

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

}  // namespace encdec::app::driver
