#pragma once
#include "app/dbus/CommandOutcome.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrino {

class AppModel;

// The running application on the session bus: com.plovik.ombrino at /com/plovik/ombrino.
// Commands that start work answer when the model has finished it, with the status line;
// one that did not do what was asked answers with a Failed error carrying that line, and
// one that cannot start now (a send while a send runs) is refused with Busy at once.
// Main thread.
class DBusService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.plovik.ombrino")
public:
  DBusService(AppModel& model, std::function<void()> showPanel, QObject* parent = nullptr);

  // Exports the object on the connection; the name is claimed by claimInstance().
  bool exportOn(QDBusConnection connection);

public slots:
  Q_SCRIPTABLE QString Capture();
  Q_SCRIPTABLE QString PickRegion();
  Q_SCRIPTABLE QString Send();
  Q_SCRIPTABLE QString CopyLinks(); // the commented returns' paths to the clipboard
  Q_SCRIPTABLE void Show();
  Q_SCRIPTABLE QString Status(); // JSON object text

private:
  using Command = QCoro::Task<CommandOutcome> (*)(AppModel&);
  QString answerLater(Command command);
  QCoro::Task<> run(Command command, QDBusMessage call);

  QPointer<AppModel> model_;
  std::function<void()> showPanel_;
  QDBusConnection connection_;
};

} // namespace ombrino
