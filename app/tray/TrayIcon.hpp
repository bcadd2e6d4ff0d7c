#pragma once
#include "app/model/MenuIconState.hpp"
#include "app/tray/MenuIcon.hpp"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

namespace ombrino {

class AppCommands;
class AppModel;

// How a state is drawn: the symbol, the count where the tray allows it, the update dot.
MenuIconLook menuIconLook(const MenuIconState& state, bool hasUpdate, bool darkPanel);
// "Ombrino · 3 captures": the count is always in the tooltip.
QString trayToolTip(const MenuIconState& state, int64_t captureCount);

// The tray icon: drawn for the model's icon state, a left click toggles the panel (given the
// icon's place), and a menu for trays that only show menus, with the panel's labels and
// enable rules. Redrawn only when the model signals a change.
class TrayIcon : public QObject {
  Q_OBJECT
public:
  TrayIcon(const AppModel& model, AppCommands& commands, std::function<void(const QRect&)> togglePanel,
           QObject* parent = nullptr);

  void show();
  // Where the icon is on screen (global, logical pixels); invalid when the tray keeps it secret.
  QRect iconGeometry() const;
  QSystemTrayIcon& systemTrayIcon() { return tray_; }
  QMenu& menu() { return menu_; }
  MenuIconLook look() const { return look_; }

private:
  void refresh();
  void refreshMenu();
  bool panelIsDark() const;

  const AppModel& model_;
  AppCommands& commands_;
  std::function<void(const QRect&)> togglePanel_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  QAction* capture_ = nullptr;
  QAction* send_ = nullptr;
  MenuIconLook look_;
  bool drawn_ = false;
};

} // namespace ombrino
