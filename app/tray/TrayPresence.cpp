/*
 * Owns what the application shows without a window: the tray icon, the shared thumbnail cache and
 * the panel, which is built on first use. That first use is either the first click on the icon or
 * a zero-delay timer started by show, whichever comes first.
 */
#include "app/tray/TrayPresence.hpp"

#include <QCursor>
#include <QTimer>

namespace ombrino {

TrayPresence::TrayPresence(const AppModel& model, AppCommands& commands, PanelEnvironment environment)
    : model_(model), commands_(commands), environment_(std::move(environment)),
      tray_(model, commands, [this](const QRect& icon) { panel().toggle(icon); }) {}

void TrayPresence::show() {
  tray_.show();
  // The zero timer builds the panel once the event loop runs again, after the icon is showing;
  // with tray_ as context, the call is dropped if the tray icon is gone.
  QTimer::singleShot(0, &tray_, [this] { panel(); });
}

MenuBarPanel& TrayPresence::panel() {
  if (!panel_) panel_ = std::make_unique<MenuBarPanel>(model_, commands_, thumbnails_, environment_);
  return *panel_;
}

void TrayPresence::showPanel() {
  QRect icon = tray_.iconGeometry();
  panel().showNextTo(icon.isValid() ? icon : QRect(QCursor::pos(), QSize()));
}

} // namespace ombrino
