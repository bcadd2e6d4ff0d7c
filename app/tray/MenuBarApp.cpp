#include "app/tray/MenuBarApp.hpp"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ombrino {

static QIcon trayIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 3));
  painter.drawRoundedRect(QRectF(4, 7, 24, 18), 4, 4);
  painter.setBrush(QColor(40, 40, 40));
  painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  return QIcon(pixmap);
}

int runMenuBarApp(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Ombrino");
  app.setQuitOnLastWindowClosed(false);

  QSystemTrayIcon tray(trayIcon());
  QMenu menu;
  menu.addAction("Quit Ombrino", &app, &QApplication::quit);
  tray.setContextMenu(&menu);
  tray.setToolTip("Ombrino");
  tray.show();
  return app.exec();
}

} // namespace ombrino
