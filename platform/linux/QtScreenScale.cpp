#include "platform/linux/QtScreenScale.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace ombrino {

double QtScreenScale::scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                               bool primary) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
  const auto screens = QGuiApplication::screens();
  for (QScreen* screen : screens) {
    std::string screenName = screen->name().toStdString();
    if (!screenName.empty() && (screenName == name || screenName == outputName)) return screen->devicePixelRatio();
  }
  // Qt keeps a screen's top-left in device pixels when it scales screens one by one.
  for (QScreen* screen : screens) {
    QRect g = screen->geometry();
    double ratio = screen->devicePixelRatio();
    if ((g.x() == nativeGeometry.x && g.y() == nativeGeometry.y) ||
        (g.x() * ratio == nativeGeometry.x && g.y() * ratio == nativeGeometry.y))
      return ratio;
  }
  if (primary && QGuiApplication::primaryScreen()) return QGuiApplication::primaryScreen()->devicePixelRatio();
  return 1.0;
}

} // namespace ombrino
