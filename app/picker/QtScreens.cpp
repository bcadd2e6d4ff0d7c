/*
 * Maps between the monitors the display services list and the Qt screens showing them. Frames and
 * identifiers come from the monitor list, and Qt only supplies each screen's global geometry.
 * toWindowSystem turns a Qt global position into a flipped space measured from the first monitor's
 * height. qtGeometry places a window for a screen, working out the spot itself when Qt has no
 * screen for it.
 */
#include "app/picker/QtScreens.hpp"

#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace ombrino {

namespace {

QScreen* qtScreenOf(const Monitor& m) { return qtScreenShowing(m.name, m.outputName, m.native, m.primary); }

Rect geometryOf(const QScreen* screen) {
  QRect g = screen->geometry();
  return Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

bool holds(const Rect& r, const Point& p) {
  // Half-open on the right and bottom edges, so a point on the shared edge of two side-by-side
  // screens belongs to only one of them.
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

} // namespace

QScreen* QtScreens::qtScreen(uint32_t displayID) {
  for (const auto& m : displays_.monitors())
    if (m.displayID == displayID) return qtScreenOf(m);
  return nullptr;
}

Rect QtScreens::qtGeometry(const Screen& screen) {
  if (screen.displayID)
    if (QScreen* q = qtScreen(*screen.displayID)) return geometryOf(q);
  // A display Qt has not caught up with: its place in global display space, taken from the
  // primary screen's corner.
  auto screens = displays_.screens();
  // The first listed screen's height sets the flip; when the list is empty the screen's own height
  // is used.
  double primaryHeight = screens.empty() ? screen.frame.height : screens.front().frame.height;
  QScreen* primary = QGuiApplication::primaryScreen();
  Rect anchor = primary ? geometryOf(primary) : Rect{};
  // Example with the primary at Qt (0,0), primary height 1080, and a screen frame at y=1080 with
  // height 1080: maxY is 2160, so Qt y = 0 + 1080 - 2160 = -1080, which places it above the
  // primary.
  return Rect{anchor.x + screen.frame.x, anchor.y + primaryHeight - screen.frame.maxY(), screen.frame.width,
              screen.frame.height};
}

Point QtScreens::toWindowSystem(const Point& qtGlobal) {
  auto monitors = displays_.monitors();
  if (monitors.empty()) return qtGlobal;
  const Monitor* under = nullptr;
  Rect qt;
  for (const auto& m : monitors)
    if (QScreen* q = qtScreenOf(m); q && holds(geometryOf(q), qtGlobal)) {
      under = &m;
      qt = geometryOf(q);
      break;
    }
  // Off every screen (in a gap of the layout): measure from the primary.
  if (!under) {
    // The first monitor is taken as the primary, as the height below also assumes.
    under = &monitors.front();
    QScreen* q = qtScreenOf(*under);
    qt = q ? geometryOf(q) : Rect{};
  }
  double primaryHeight = monitors.front().frame.height;
  // Example: a Qt point (2000,100) on a Qt screen at (1920,0), whose monitor frame is at (1920,0),
  // with primary height 1080, gives (1920+80, 1080-(0+100)) = (2000,980).
  return Point{under->frame.x + qtGlobal.x - qt.x, primaryHeight - (under->frame.y + qtGlobal.y - qt.y)};
}

} // namespace ombrino
