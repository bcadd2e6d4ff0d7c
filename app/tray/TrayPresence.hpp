#pragma once
#include "app/tray/MenuBarPanel.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "app/tray/TrayIcon.hpp"

namespace ombrino {

class AppModel;

// Everything the application shows of itself without a window: the tray icon and the
// panel it opens. Lives as long as the model; GUI thread only.
class TrayPresence {
public:
  TrayPresence(AppModel& model, PanelEnvironment environment,
               std::optional<std::filesystem::path> iconPicture = std::nullopt);

  void show() { tray_.show(); }
  // Opens the panel beside the tray icon, or at the pointer when the tray does not say
  // where the icon is (for "ombrino show" and a second start).
  void showPanel();

  MenuBarPanel& panel() { return panel_; }
  TrayIcon& tray() { return tray_; }

private:
  ThumbnailCache thumbnails_;
  MenuBarPanel panel_;
  TrayIcon tray_;
};

} // namespace ombrino
