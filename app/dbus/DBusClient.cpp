/*
 * Qt-side client for the running application: it checks whether the application's bus name has an
 * owner, and it makes a blocking method call on the application's object, retrying while that
 * object is not yet exported.
 */
#include "app/dbus/DBusClient.hpp"

#include "app/entry/DBusNames.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

namespace ombrino::dbus {

bool appIsRunning() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered(serviceName).value();
}

AppReply callApp(const QString& method, std::chrono::milliseconds timeout) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return {false, QStringLiteral("no session bus"), QStringLiteral("org.freedesktop.DBus.Error.NoServer")};
  // An owner that has taken the name but not yet registered its object answers UnknownObject or
  // UnknownMethod. Those errors are retried every 100 ms for up to 50 retries, which is about five
  // seconds of sleeping plus each call's own wait. Any other error is returned at once.
  for (int attempt = 0;; ++attempt) {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    const auto reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
      const auto arguments = reply.arguments();
      return {true, arguments.isEmpty() ? QString() : arguments.first().toString(), {}};
    }
    const bool starting = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
                          reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
    if (!starting || attempt >= 50) {
      // One more round trip lets QtDBus's reader thread finish with the error before the
      // process may end; it otherwise warns about types torn down under it.
      bus.interface()->isServiceRegistered(serviceName);
      return {false, reply.errorMessage(), reply.errorName()};
    }
    QThread::msleep(100);
  }
}

} // namespace ombrino::dbus
