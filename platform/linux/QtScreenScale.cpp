#include "platform/linux/QtScreenScale.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace ombrino {

namespace {

double scaleOnGuiThread(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                        bool primary) {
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

} // namespace

double QtScreenScale::scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                               bool primary) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return 1.0;
  if (QThread::currentThread() == app->thread()) return scaleOnGuiThread(name, outputName, nativeGeometry, primary);
  // Screenshots run on worker threads, but QScreen belongs to the GUI thread, which never
  // blocks on a capture (it awaits it), so asking it and waiting is safe.
  double scale = 1.0;
  QMetaObject::invokeMethod(
      app, [&] { scale = scaleOnGuiThread(name, outputName, nativeGeometry, primary); }, Qt::BlockingQueuedConnection);
  return scale;
}

} // namespace ombrino
