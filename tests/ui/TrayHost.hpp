#pragma once
// A real tray host (trayer) and the wait for an icon to settle in it. Header-only: the
// support library does not link Qt.
#include "app/tray/TrayIcon.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/TrayerProcess.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace ombrino::test {

using TrayHost = TrayerProcess;

// The tray grows to take an icon in: its place once it stays put in the tray; an invalid
// rectangle when it does not settle. Until trayer has taken the icon in, the icon waits
// at the origin, which under load can stay put long enough to pass for settled; trayer
// keeps its icons at the right end of the top edge.
inline QRect settledIconGeometry(const TrayIcon& icon, int timeoutMs = 10000) {
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  QRect last;
  bool settled = processEventsUntil(
      [&] {
        QRect now = icon.iconGeometry();
        bool same = now == last && screen.contains(now) && now.left() > screen.center().x();
        last = now;
        if (!same) settle(200);
        return same;
      },
      timeoutMs);
  return settled ? last : QRect();
}

} // namespace ombrino::test
