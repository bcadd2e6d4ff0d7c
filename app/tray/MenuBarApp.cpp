#include "app/tray/MenuBarApp.hpp"

#include "app/launch/Services.hpp"
#include "core/ports/Log.hpp"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <iostream>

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
  Services services({}, std::vector<std::string>(argv, argv + argc));
  // The app owns its storage root for its whole life; a second one stops here.
  std::optional<StorageRootLock> lock;
  try {
    lock.emplace(services.lockStorageRoot());
  } catch (const StorageRootInUse& error) {
    std::cerr << "ombrino: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    Log::fault("ui", std::string("Could not lock the storage folder: ") + error.what());
  }
  QApplication* app = nullptr;
  try {
    app = &services.widgetsApplication();
  } catch (const std::exception& error) {
    std::cerr << "ombrino: " << error.what() << "\n";
    return 1;
  }
  app->setQuitOnLastWindowClosed(false);

  QSystemTrayIcon tray(trayIcon());
  QMenu menu;
  menu.addAction("Quit Ombrino", app, &QApplication::quit);
  tray.setContextMenu(&menu);
  tray.setToolTip("Ombrino");
  tray.show();
  return app->exec();
}

} // namespace ombrino
