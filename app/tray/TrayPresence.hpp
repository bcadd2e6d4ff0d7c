#pragma once
#include "app/tray/MenuBarPanel.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "app/tray/TrayIcon.hpp"

#include <memory>

namespace ombrino {

class AppCommands;
class AppModel;

// Everything the application shows of itself without a window: the tray icon and the
// panel it opens. The panel is built once the icon shows, so the icon comes first. Lives
// as long as the model; GUI thread only.
class TrayPresence {
public:
  TrayPresence(const AppModel& model, AppCommands& commands, PanelEnvironment environment);

  void show();
  // Opens the panel beside the tray icon, or at the pointer when the tray does not say
  // where the icon is (for "ombrino show" and a second start).
  void showPanel();

  MenuBarPanel& panel();
  TrayIcon& tray() { return tray_; }

private:
  const AppModel& model_;
  AppCommands& commands_;
  PanelEnvironment environment_;
  ThumbnailCache thumbnails_;
  std::unique_ptr<MenuBarPanel> panel_;
  TrayIcon tray_;
};

} // namespace ombrino
