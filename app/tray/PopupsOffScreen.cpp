#include "app/tray/PopupsOffScreen.hpp"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace ombrino {

QCoro::Task<> PopupsOffScreen::closeOwnPopups(bool afterHiding) {
  bool hidden = afterHiding;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowType() == Qt::Popup) {
      widget->hide();
      hidden = true;
    }
  if (!hidden) co_return;
  // The window system has our requests once this returns; the compositor then needs a frame
  // or two to show the screen without the window.
  QGuiApplication::sync();
  double slowest = 60;
  for (const QScreen* screen : QGuiApplication::screens()) slowest = std::min(slowest, screen->refreshRate());
  const auto frames = std::chrono::milliseconds(int(3000 / std::max(slowest, 10.0)));
  co_await QCoro::sleepFor(std::max(frames, std::chrono::milliseconds(50)));
}

} // namespace ombrino
