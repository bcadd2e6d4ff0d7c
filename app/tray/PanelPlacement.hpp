#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ombrino {

// Where the panel's top-left corner goes: beside the tray icon on the side that faces the
// screen's free area (below a top tray, above a bottom one, beside a side one), aligned with
// the icon and kept inside the available area. An empty icon rectangle (a tray that does not
// say where the icon is) is treated as a point, such as the pointer's position.
QPoint panelPosition(const QRect& trayIcon, const QRect& availableArea, const QSize& panel);

} // namespace ombrino
