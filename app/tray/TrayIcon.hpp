#pragma once
#include "app/model/MenuIconState.hpp"
#include "app/tray/EarlyIconHandover.hpp"
#include "app/tray/MenuIcon.hpp"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <filesystem>
#include <functional>
#include <optional>

namespace ombrino {

class AppModel;

// How a state is drawn: the symbol, the count where the tray allows it, the update dot.
MenuIconLook menuIconLook(const MenuIconState& state, bool hasUpdate, bool darkPanel);
// "Ombrino · 3 captures": the count is always in the tooltip.
QString trayToolTip(const MenuIconState& state, int64_t captureCount);

// The tray icon: drawn for the model's icon state, a left click toggles the panel (given the
// icon's place), and a menu for trays that only show menus, with the panel's labels and
// enable rules. Redrawn only when the model signals a change. With
// `iconPicture` it keeps a picture of itself there for the light entry's early icon.
class TrayIcon : public QObject {
  Q_OBJECT
public:
  TrayIcon(AppModel& model, std::function<void(const QRect&)> togglePanel,
           std::optional<std::filesystem::path> iconPicture = std::nullopt, QObject* parent = nullptr);

  void show();
  // The light entry's early icon, retired once this icon has been drawn.
  void adoptEarlyIcon(RawFile::Descriptor earlyIcon) { handover_.adopt(std::move(earlyIcon)); }
  bool holdsEarlyIcon() const { return handover_.holdsEarlyIcon(); }
  // Where the icon is on screen (global, logical pixels); invalid when the tray keeps it secret.
  QRect iconGeometry() const;
  QSystemTrayIcon& systemTrayIcon() { return tray_; }
  QMenu& menu() { return menu_; }
  MenuIconLook look() const { return look_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void refresh();
  void refreshMenu();
  bool panelIsDark() const;
  void rememberPicture(const QWidget* iconWindow);

  AppModel& model_;
  std::function<void(const QRect&)> togglePanel_;
  QSystemTrayIcon tray_;
  QMenu menu_;
  QAction* capture_ = nullptr;
  QAction* send_ = nullptr;
  MenuIconLook look_;
  bool drawn_ = false;
  EarlyIconHandover handover_;
};

} // namespace ombrino
