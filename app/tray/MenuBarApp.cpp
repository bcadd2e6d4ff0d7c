/*
 * Puts a drawn tray icon in place with a context menu wired to the model's capture, send and quit.
 * Its tooltip follows the model's status line; showPanel repeats that tooltip as a tray message.
 */
#include "app/tray/MenuBarApp.hpp"

#include "app/model/AppModel.hpp"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ombrino {

static QIcon trayIcon() {
  // A 32×32 transparent pixmap with a dark rounded frame and a filled dot at its centre.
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

MenuBarApp::MenuBarApp(AppModel& model)
    : menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>(trayIcon())) {
  menu_->addAction("Capture now", &model, &AppModel::startCaptureNow);
  menu_->addAction("Send", &model, [&model] { model.startSend(); });
  menu_->addAction("Quit Ombrino", &model, &AppModel::quit);
  tray_->setContextMenu(menu_.get());
  // Tooltip "Ombrino" for an empty status, otherwise "Ombrino: " plus the status. It is run once
  // now and again on every statusLineChanged.
  auto showStatus = [this, &model] {
    tray_->setToolTip(model.statusLine().isEmpty() ? QString("Ombrino") : "Ombrino: " + model.statusLine());
  };
  connect(&model, &AppModel::statusLineChanged, this, showStatus);
  showStatus();
  tray_->show();
}

MenuBarApp::~MenuBarApp() = default;

void MenuBarApp::showPanel() {
  // The tray balloon repeats the current tooltip, so it shows the same status text.
  tray_->showMessage("Ombrino", tray_->toolTip());
}

} // namespace ombrino
