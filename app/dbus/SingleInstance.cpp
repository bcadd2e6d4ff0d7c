/*
 * Tries to take the application's bus name without queueing and without allowing replacement, then
 * reports one of three cases: this process owns the name, another process does, or no bus is
 * usable.
 */
#include "app/dbus/SingleInstance.hpp"

#include "app/entry/DBusNames.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace ombrino::dbus {

InstanceClaim claimInstance() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return InstanceClaim::noBus;
  const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return InstanceClaim::claimed;
  // A refused request counts as already running only if the name turns out to have an owner; any
  // other failure is treated like no bus.
  return bus.interface()->isServiceRegistered(serviceName).value() ? InstanceClaim::alreadyRunning
                                                                   : InstanceClaim::noBus;
}

} // namespace ombrino::dbus
