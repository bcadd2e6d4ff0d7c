#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

namespace ombrino {

class AppCommands;
class AppModel;

// A command run for a caller that waits for its outcome (D-Bus, the command line).
// The model itself only writes its status line; these tell from its state whether the
// command did what was asked.
struct CommandOutcome {
  enum class Kind { done, failed, busy };
  Kind kind = Kind::failed;
  QString text; // the status line, or why nothing was started
};

// Done when the session holds a capture it did not hold before.
QCoro::Task<CommandOutcome> runCapture(AppModel& model, AppCommands& commands);
// Done when a region was picked and stored, whatever else wrote the status line meanwhile;
// a cancelled pick changes nothing.
QCoro::Task<CommandOutcome> runPickRegion(AppModel& model, AppCommands& commands);
// Busy at once while a send runs; done when the session was archived and a fresh one
// shows. Every failure keeps the session.
QCoro::Task<CommandOutcome> runSend(AppModel& model, AppCommands& commands);
// Done when there were commented returns whose paths went to the clipboard.
QCoro::Task<CommandOutcome> runCopyLinks(AppModel& model, AppCommands& commands);

} // namespace ombrino
