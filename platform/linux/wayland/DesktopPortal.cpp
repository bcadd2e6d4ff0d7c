/*
 * Talks to the freedesktop desktop portal over short-lived private session-bus connections.
 * request follows the portal's Request pattern: it predicts the request object path from the
 * connection's unique name and a fresh token, subscribes to that path's Response signal, calls the
 * method, and waits in a local event loop. takeScreenshot builds on it and reads, then deletes,
 * the returned file; the permission functions query or clear the permission store's screenshot
 * entry directly.
 */
#include "platform/linux/wayland/DesktopPortal.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>

namespace ombrino::DesktopPortal {

// A fresh UUID names each connection, so each PrivateBus gets a connection of its own.
PrivateBus::PrivateBus()
    : name_("ombrino-portal-" + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      connection_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), name_)) {}

PrivateBus::~PrivateBus() { QDBusConnection::disconnectFromBus(name_); }

namespace {

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString requestInterface = "org.freedesktop.portal.Request";

QString localFileOf(const QString& uri) {
  const QUrl url(uri);
  if (!url.isLocalFile()) throw std::runtime_error("the screenshot portal gave no file (" + uri.toStdString() + ")");
  return url.toLocalFile();
}

} // namespace

// Receives the request's one Response signal.
class ResponseWaiter : public QObject {
  Q_OBJECT
public:
  // Set only by response; still empty after the loop means no answer came in time.
  std::optional<uint> code;
  QVariantMap results;
  QEventLoop loop;

public Q_SLOTS:
  void response(uint answer, const QVariantMap& values) {
    code = answer;
    results = values;
    loop.quit();
  }
};

Answer request(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
               QVariantMap options, int timeoutMs) {
  // Process-wide and atomic, so requests made on different threads get distinct tokens.
  static std::atomic<unsigned> counter{0};
  const QString token = "ombrino" + QString::number(++counter);
  // A unique name such as ":1.42" becomes "1_42", the form the portal puts into request paths.
  const QString sender = bus.baseService().mid(1).replace('.', '_');
  QString requestPath = portalPath + "/request/" + sender + "/" + token;

  // Listen before asking: the answer may come before the call returns.
  ResponseWaiter waiter;
  auto listen = [&](const QString& path) {
    return bus.connect(portalService, path, requestInterface, "Response", &waiter, SLOT(response(uint, QVariantMap)));
  };
  if (!listen(requestPath)) throw std::runtime_error("cannot listen for the desktop portal's answer");

  auto call = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
  options.insert("handle_token", token);
  arguments.append(options);
  call.setArguments(arguments);
  QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 10'000);
  if (!reply.isValid())
    throw std::runtime_error("the desktop portal refused " + method.toStdString() + ": " +
                             reply.error().message().toStdString());
  // Another path means the portal chose its own; an answer that already arrived on the predicted
  // path is kept, otherwise listening moves to the returned path.
  if (reply.value().path() != requestPath && !waiter.code) {
    // An older portal that ignores the token.
    bus.disconnect(portalService, requestPath, requestInterface, "Response", &waiter,
                   SLOT(response(uint, QVariantMap)));
    requestPath = reply.value().path();
    listen(requestPath);
  }
  if (!waiter.code) {
    // The timer is parented to the loop, so it goes away with the waiter; either the Response or
    // the timeout quits the loop.
    QTimer::singleShot(timeoutMs, &waiter.loop, [&] { waiter.loop.quit(); });
    waiter.loop.exec();
  }
  bus.disconnect(portalService, requestPath, requestInterface, "Response", &waiter, SLOT(response(uint, QVariantMap)));
  if (!waiter.code) throw NoAnswer("the desktop portal did not answer " + method.toStdString());
  return Answer{*waiter.code, waiter.results};
}

std::string takeScreenshot(int timeoutMs) {
  PrivateBus bus;
  if (!bus.connection().isConnected()) throw std::runtime_error("there is no session bus to reach the desktop portal");
  const auto answer = request(bus.connection(), "org.freedesktop.portal.Screenshot", "Screenshot", {QString()},
                              {{"modal", false}, {"interactive", false}}, timeoutMs);
  // Any non-zero code becomes NotDone carrying that code, so callers can tell 1 from 2.
  if (answer.code != 0)
    throw NotDone("the screenshot portal answered " + std::to_string(answer.code) + " without a picture", answer.code);

  const QString file = localFileOf(answer.results.value("uri").toString());
  QFile picture(file);
  QByteArray bytes;
  if (picture.open(QIODevice::ReadOnly)) bytes = picture.readAll();
  // Nothing of the portal's picture stays behind, whatever it holds.
  QFile::remove(file);
  if (bytes.isEmpty()) throw std::runtime_error("the screenshot portal's picture cannot be read");
  return bytes.toStdString();
}

namespace {
QDBusMessage permissionStoreCall(const char* method) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.impl.portal.PermissionStore",
                                             "/org/freedesktop/impl/portal/PermissionStore",
                                             "org.freedesktop.impl.portal.PermissionStore", method);
  // Both the table and its entry are named "screenshot"; DeletePermission appends the application
  // id, Lookup sends these two alone.
  call << QString("screenshot") << QString("screenshot");
  return call;
}
} // namespace

void forgetScreenshotPermission() {
  auto call = permissionStoreCall("DeletePermission");
  call << QString(); // an unsandboxed application's id
  PrivateBus bus;
  const QDBusMessage reply = bus.connection().call(call, QDBus::Block, 2'000);
  if (reply.type() != QDBusMessage::ReplyMessage)
    throw std::runtime_error("the permission store did not forget the answer: " + reply.errorMessage().toStdString());
}

std::optional<bool> screenshotPermission() {
  auto call = permissionStoreCall("Lookup");
  PrivateBus bus;
  const QDBusMessage reply = bus.connection().call(call, QDBus::Block, 2'000);
  // No store, an error reply or an empty reply is reported as no answer rather than thrown.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  // a{sas}: application id -> answers; an unsandboxed application has the empty id.
  const auto table = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().at(0));
  if (!table.contains(QString())) return std::nullopt;
  const QStringList answers = table.value(QString());
  // A "yes" anywhere in the list wins over a "no" in the same list.
  if (answers.contains("yes")) return true;
  if (answers.contains("no")) return false;
  return std::nullopt;
}

} // namespace ombrino::DesktopPortal

#include "DesktopPortal.moc"
