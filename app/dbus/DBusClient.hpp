#pragma once
#include <QString>

#include <chrono>

namespace ombrino::dbus {

// Whether a running Ombrino owns its name on the session bus (false without a bus).
bool appIsRunning();

struct AppReply {
  bool ok = false;
  QString text;      // the answer, or the error's message
  QString errorName; // empty when ok
};

// Calls a method of the running application and waits for its answer. An application
// that has claimed its name but not yet exported its object is given a moment.
AppReply callApp(const QString& method, std::chrono::milliseconds timeout);

} // namespace ombrino::dbus
