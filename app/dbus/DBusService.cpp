/*
 * Bus-facing object that turns each exported command into a delayed reply. The slot records the
 * incoming message, and the answer is sent later on the stored connection once the command's
 * coroutine finishes. Calls that arrive before ready() are queued in waiting_, where a null
 * command means Show. ready() stores the model, the commands and the panel callback, then replays
 * the queue in arrival order. The destructor answers anything still queued with a failure, so no
 * caller waits out its timeout.
 */
#include "app/dbus/DBusService.hpp"

#include "app/dbus/StatusJson.hpp"
#include "app/entry/DBusNames.hpp"
#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"

#include <QJsonDocument>

#include <utility>

namespace ombrino {

DBusService::DBusService(QObject* parent) : QObject(parent), connection_(QDBusConnection::sessionBus()) {}

DBusService::DBusService(AppModel& model, AppCommands& commands, std::function<void()> showPanel, QObject* parent)
    : DBusService(parent) {
  ready(model, commands, std::move(showPanel));
}

DBusService::~DBusService() {
  for (const auto& waiting : waiting_)
    connection_.send(waiting.call.createErrorReply(dbus::failedError, QStringLiteral("Ombrino could not start.")));
}

bool DBusService::exportOn(QDBusConnection connection) {
  connection_ = connection;
  return connection.registerObject(dbus::objectPath, dbus::interfaceName, this, QDBusConnection::ExportScriptableSlots);
}

void DBusService::ready(AppModel& model, AppCommands& commands, std::function<void()> showPanel) {
  model_ = &model;
  commands_ = &commands;
  showPanel_ = std::move(showPanel);
  ready_ = true;
  // std::exchange empties waiting_ before the replay, so the member is left empty and no queued
  // call is answered twice.
  for (auto& waiting : std::exchange(waiting_, {})) {
    if (waiting.command)
      (void)run(waiting.command, waiting.call);
    else
      show(waiting.call);
  }
}

QString DBusService::answerLater(Command command) {
  // With the reply marked as delayed, the slot's empty return value is not sent; run() or show()
  // later answers the stored message.
  setDelayedReply(true);
  if (ready_)
    (void)run(command, message());
  else
    waiting_.push_back({command, message()});
  return {};
}

QCoro::Task<> DBusService::run(Command command, QDBusMessage call) {
  // model_ is a QPointer, so it becomes null once the model is destroyed. The call is then
  // answered with a failure before commands_ is touched.
  if (!model_) {
    connection_.send(call.createErrorReply(dbus::failedError, QString::fromLatin1("Ombrino is quitting.")));
    co_return;
  }
  // Done, failed and refused map to a plain reply, a Failed error and a Busy error, each carrying
  // the command's status text.
  const auto result = co_await command(*commands_);
  switch (result.kind) {
  case CommandResult::Kind::done: connection_.send(call.createReply(result.status)); break;
  case CommandResult::Kind::failed: connection_.send(call.createErrorReply(dbus::failedError, result.status)); break;
  case CommandResult::Kind::refused: connection_.send(call.createErrorReply(dbus::busyError, result.status)); break;
  }
}

void DBusService::show(const QDBusMessage& call) {
  if (showPanel_) showPanel_();
  connection_.send(call.createReply());
}

QString DBusService::Capture() {
  return answerLater([](AppCommands& commands) { return commands.captureNow(); });
}
QString DBusService::PickRegion() {
  return answerLater([](AppCommands& commands) { return commands.rePickRegion(); });
}
QString DBusService::Send() {
  return answerLater([](AppCommands& commands) { return commands.send(); });
}
QString DBusService::CopyLinks() {
  return answerLater([](AppCommands& commands) { return commands.copyCommentedLinks(); });
}

void DBusService::Show() {
  setDelayedReply(true);
  if (ready_)
    show(message());
  else
    waiting_.push_back({nullptr, message()});
}

QString DBusService::Status() {
  if (!ready_) {
    sendErrorReply(dbus::startingError, QStringLiteral("Ombrino is starting."));
    return {};
  }
  if (!model_) return {};
  return QString::fromUtf8(QJsonDocument(statusJson(*model_)).toJson(QJsonDocument::Compact));
}

} // namespace ombrino
