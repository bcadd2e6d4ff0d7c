#include "app/picker/QtScreens.hpp"

#include "app/picker/PickerGeometry.hpp"
#include "platform/linux/XcbDesktop.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace ombrino {

std::vector<QScreen*> QtScreens::orderedScreens() {
  std::vector<QScreen*> list;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) list.push_back(primary);
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != primary) list.push_back(screen);
  return list;
}

Rect QtScreens::qtGeometry(const QScreen* screen) {
  QRect g = screen->geometry();
  return Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

Rect QtScreens::primaryGeometry() {
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? qtGeometry(primary) : Rect{};
}

uint32_t QtScreens::displayID(const QScreen* screen, size_t index) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->connection())
    if (auto output = xcb_desktop::randrOutputNamed(x11->connection(), screen->name().toStdString())) return *output;
  return uint32_t(index);
}

std::vector<Screen> QtScreens::screens() {
  std::vector<Screen> list;
  Rect primary = primaryGeometry();
  auto qtScreens = orderedScreens();
  for (size_t i = 0; i < qtScreens.size(); ++i)
    list.push_back(Screen{picker_geometry::toWindowSystem(qtGeometry(qtScreens[i]), primary),
                          qtScreens[i]->devicePixelRatio(), displayID(qtScreens[i], i)});
  return list;
}

uint32_t QtScreens::mainDisplayID() {
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? displayID(primary, 0) : 0;
}

bool QtScreens::isActive(uint32_t id) { return bounds(id).has_value(); }

std::optional<Rect> QtScreens::bounds(uint32_t id) {
  Rect primary = primaryGeometry();
  auto qtScreens = orderedScreens();
  for (size_t i = 0; i < qtScreens.size(); ++i)
    if (displayID(qtScreens[i], i) == id) {
      Rect g = qtGeometry(qtScreens[i]);
      return Rect{g.x - primary.x, g.y - primary.y, g.width, g.height};
    }
  return std::nullopt;
}

} // namespace ombrino
