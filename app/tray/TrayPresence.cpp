#include "app/tray/TrayPresence.hpp"

#include <QCursor>

namespace ombrino {

TrayPresence::TrayPresence(AppModel& model, PanelEnvironment environment,
                           std::optional<std::filesystem::path> iconPicture)
    : panel_(model, thumbnails_, std::move(environment)), tray_(model, panel_, std::move(iconPicture)) {}

void TrayPresence::showPanel() {
  QRect icon = tray_.iconGeometry();
  panel_.showNextTo(icon.isValid() ? icon : QRect(QCursor::pos(), QSize()));
}

} // namespace ombrino
