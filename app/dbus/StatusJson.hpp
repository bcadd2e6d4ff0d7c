#pragma once
#include <QJsonObject>

namespace ombrino {

class AppModel;

// What `Status` answers and `ombrino status --json` prints: the session, the status
// line, the folders and the returns with their paths.
QJsonObject statusJson(const AppModel& model);

} // namespace ombrino
