#include "app/dbus/DBusService.hpp"

#include "app/dbus/DBusNames.hpp"
#include "app/dbus/StatusJson.hpp"
#include "app/model/AppModel.hpp"

#include <QJsonDocument>

namespace ombrino {

DBusService::DBusService(AppModel& model, std::function<void()> showPanel, QObject* parent)
    : QObject(parent), model_(&model), showPanel_(std::move(showPanel)), connection_(QDBusConnection::sessionBus()) {}

bool DBusService::exportOn(QDBusConnection connection) {
  connection_ = connection;
  return connection.registerObject(dbus::objectPath, dbus::interfaceName, this, QDBusConnection::ExportScriptableSlots);
}

QString DBusService::answerLater(Command command) {
  setDelayedReply(true);
  (void)run(command, message());
  return {};
}

QCoro::Task<> DBusService::run(Command command, QDBusMessage call) {
  if (!model_) {
    connection_.send(call.createErrorReply(dbus::failedError, QString::fromLatin1("Ombrino is quitting.")));
    co_return;
  }
  const auto outcome = co_await command(*model_);
  switch (outcome.kind) {
  case CommandOutcome::Kind::done: connection_.send(call.createReply(outcome.text)); break;
  case CommandOutcome::Kind::failed: connection_.send(call.createErrorReply(dbus::failedError, outcome.text)); break;
  case CommandOutcome::Kind::busy: connection_.send(call.createErrorReply(dbus::busyError, outcome.text)); break;
  }
}

QString DBusService::Capture() { return answerLater(&runCapture); }
QString DBusService::PickRegion() { return answerLater(&runPickRegion); }
QString DBusService::Send() { return answerLater(&runSend); }
QString DBusService::CopyLinks() { return answerLater(&runCopyLinks); }

void DBusService::Show() {
  if (showPanel_) showPanel_();
}

QString DBusService::Status() {
  if (!model_) return {};
  return QString::fromUtf8(QJsonDocument(statusJson(*model_)).toJson(QJsonDocument::Compact));
}

} // namespace ombrino
