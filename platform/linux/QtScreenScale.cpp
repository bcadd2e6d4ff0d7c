#include "platform/linux/QtScreenScale.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace ombrino {

QScreen* qtScreenShowing(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                         bool primary) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  const auto screens = QGuiApplication::screens();
  for (QScreen* screen : screens) {
    std::string screenName = screen->name().toStdString();
    if (!screenName.empty() && (screenName == name || screenName == outputName)) return screen;
  }
  // Qt keeps a screen's top-left in device pixels when it scales screens one by one.
  for (QScreen* screen : screens) {
    QRect g = screen->geometry();
    double ratio = screen->devicePixelRatio();
    if ((g.x() == nativeGeometry.x && g.y() == nativeGeometry.y) ||
        (g.x() * ratio == nativeGeometry.x && g.y() * ratio == nativeGeometry.y))
      return screen;
  }
  return primary ? QGuiApplication::primaryScreen() : nullptr;
}

double QtScreenScale::scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                               bool primary) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return 1.0;
  auto ratio = [&] {
    QScreen* screen = qtScreenShowing(name, outputName, nativeGeometry, primary);
    return screen ? screen->devicePixelRatio() : 1.0;
  };
  if (QThread::currentThread() == app->thread()) return ratio();
  // Screenshots run on worker threads, but QScreen belongs to the GUI thread, which never
  // blocks on a capture (it awaits it), so asking it and waiting is safe.
  double scale = 1.0;
  QMetaObject::invokeMethod(app, [&] { scale = ratio(); }, Qt::BlockingQueuedConnection);
  return scale;
}

} // namespace ombrino
