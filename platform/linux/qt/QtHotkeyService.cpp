/*
 * Wraps XcbHotkeyService on the X connection Qt already reads, installed as a native event filter
 * so grabbed key events reach it on the main thread.
 */
#include "platform/linux/qt/QtHotkeyService.hpp"

#include <QGuiApplication>

namespace ombrino {

std::unique_ptr<QtHotkeyService> QtHotkeyService::create() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  return std::unique_ptr<QtHotkeyService>(new QtHotkeyService(x11->connection()));
}

QtHotkeyService::QtHotkeyService(xcb_connection_t* connection) : xcb_(connection) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

QtHotkeyService::~QtHotkeyService() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool QtHotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // A true result stops Qt from processing that event further; events of other types pass on
  // untouched.
  return eventType == "xcb_generic_event_t" && xcb_.handleEvent(message);
}

} // namespace ombrino
