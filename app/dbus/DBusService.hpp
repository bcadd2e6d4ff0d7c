#pragma once
#include "app/model/CommandResult.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace ombrino {

class AppCommands;
class AppModel;

// The running application on the session bus: com.plovik.ombrino at /com/plovik/ombrino.
// Commands that start work answer with the command's own result once it has finished: done
// with its status line; failed as a Failed error carrying that line; refused (a send while
// a send runs) as a Busy error, at once.
//
// The service is offered as soon as the name is claimed, before the model exists: until
// ready(), commands and Show wait (and fail with "Ombrino could not start." should the
// service go first), and Status answers with the Starting error rather than a placeholder.
// Main thread.
class DBusService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.plovik.ombrino")
public:
  // A service still starting.
  explicit DBusService(QObject* parent = nullptr);
  // A service ready at once.
  DBusService(AppModel& model, AppCommands& commands, std::function<void()> showPanel, QObject* parent = nullptr);
  ~DBusService() override;

  // Exports the object on the connection; the name is claimed by claimInstance().
  bool exportOn(QDBusConnection connection);
  // The model has finished its start-up: answers the calls that waited for it, then every
  // later one at once.
  // The commands live as long as the model.
  void ready(AppModel& model, AppCommands& commands, std::function<void()> showPanel);

public slots:
  Q_SCRIPTABLE QString Capture();
  Q_SCRIPTABLE QString PickRegion();
  Q_SCRIPTABLE QString Send();
  Q_SCRIPTABLE QString CopyLinks(); // the commented returns' paths to the clipboard
  Q_SCRIPTABLE void Show();
  Q_SCRIPTABLE QString Status(); // JSON object text

private:
  using Command = QCoro::Task<CommandResult> (*)(AppCommands&);
  QString answerLater(Command command);
  QCoro::Task<> run(Command command, QDBusMessage call);
  void show(const QDBusMessage& call);

  struct Waiting {
    Command command; // null: Show
    QDBusMessage call;
  };
  bool ready_ = false;
  std::vector<Waiting> waiting_;
  QPointer<AppModel> model_;
  AppCommands* commands_ = nullptr;
  std::function<void()> showPanel_;
  QDBusConnection connection_;
};

} // namespace ombrino
