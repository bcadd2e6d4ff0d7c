#include "app/tray/TrayPresence.hpp"

#include <QCursor>

namespace ombrino {

TrayPresence::TrayPresence(AppModel& model, PanelEnvironment environment)
    : panel_(model, thumbnails_, std::move(environment)), tray_(model, panel_) {}

void TrayPresence::showPanel() {
  QRect icon = tray_.iconGeometry();
  panel_.showNextTo(icon.isValid() ? icon : QRect(QCursor::pos(), QSize()));
}

} // namespace ombrino
