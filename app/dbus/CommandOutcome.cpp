/*
 * Turns a command run through the running app into a CommandOutcome of done, failed or busy, with
 * a message. Each run function takes a snapshot before awaiting the AppCommands coroutine, then
 * checks through a QPointer that the model survived the await. It judges success by a change in
 * the model (a new capture id, a new session id, a picked region), not by the status line.
 * StatusWatch and outcome together decide whether the current status line can stand as the message
 * or a fixed fallback is used.
 */
#include "app/dbus/CommandOutcome.hpp"

#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"

#include <QPointer>

#include <set>

namespace ombrino {
namespace {

// Notes whether the command wrote the status line, so that an older line (the hot-key
// notice of a headless start, say) is never passed off as the command's outcome.
class StatusWatch {
public:
  explicit StatusWatch(AppModel& model) {
    // The connection is tied to guard_, so it ends when the watch is destroyed and the lambda
    // never touches a dead this.
    QObject::connect(&model, &AppModel::statusLineChanged, &guard_, [this] { written_ = true; });
  }
  bool written() const { return written_; }

private:
  QObject guard_;
  bool written_ = false;
};

CommandOutcome outcome(const AppModel& model, const StatusWatch& watch, bool done, const char* fallback) {
  // The status line is used when it is non-empty and either it was written during the command or
  // the command succeeded. E.g. a failed capture that wrote nothing reports "No capture was
  // taken." even while an older line is showing.
  const bool ownLine = (watch.written() || done) && !model.statusLine().isEmpty();
  return {done ? CommandOutcome::Kind::done : CommandOutcome::Kind::failed,
          ownLine ? model.statusLine() : QString::fromUtf8(fallback)};
}

const CommandOutcome modelGone{CommandOutcome::Kind::failed, QStringLiteral("Ombrino is quitting.")};

} // namespace

QCoro::Task<CommandOutcome> runCapture(AppModel& model, AppCommands& commands) {
  if (model.isCapturing()) co_return CommandOutcome{CommandOutcome::Kind::busy, "A capture is already being taken."};
  std::set<Uuid> before;
  for (const auto& capture : model.session().captures) before.insert(capture.id);
  QPointer<AppModel> self(&model);
  StatusWatch watch(model);
  co_await commands.captureNow();
  // The model may have been destroyed during the await; after that, nothing of it is read.
  if (!self) co_return modelGone;
  bool added = false;
  // Done when any capture id is missing from the snapshot taken before the await.
  for (const auto& capture : model.session().captures) added = added || !before.contains(capture.id);
  co_return outcome(model, watch, added, "No capture was taken.");
}

QCoro::Task<CommandOutcome> runPickRegion(AppModel& model, AppCommands& commands) {
  // Judged by the region alone: another command (a capture) may write the status line
  // while the picker is open, and a cancelled pick writes none.
  std::optional<QString> picked;
  QObject guard;
  // The status line is copied at the moment regionPicked fires, so a later write by another
  // command cannot replace it.
  QObject::connect(&model, &AppModel::regionPicked, &guard, [&picked, &model] { picked = model.statusLine(); });
  QPointer<AppModel> self(&model);
  co_await commands.rePickRegion();
  if (!self) co_return modelGone;
  if (!picked) co_return CommandOutcome{CommandOutcome::Kind::failed, QStringLiteral("No region selected.")};
  co_return CommandOutcome{CommandOutcome::Kind::done, *picked};
}

QCoro::Task<CommandOutcome> runSend(AppModel& model, AppCommands& commands) {
  if (model.isSending()) co_return CommandOutcome{CommandOutcome::Kind::busy, "Finish the current send first."};
  if (model.session().captures.empty())
    co_return CommandOutcome{CommandOutcome::Kind::failed, "Nothing to send: the session has no captures."};
  const Uuid sent = model.session().id;
  QPointer<AppModel> self(&model);
  StatusWatch watch(model);
  co_await commands.send();
  if (!self) co_return modelGone;
  // A send counts as done when the open session's id differs from the one taken before the await.
  co_return outcome(model, watch, model.session().id != sent, "Nothing was sent.");
}

QCoro::Task<CommandOutcome> runCopyLinks(AppModel& model, AppCommands& commands) {
  // Taken before the copy. With no commented returns, the result is failed with "Nothing to copy."
  // unless the command wrote its own line.
  const bool any = !model.commentedReturns().empty();
  QPointer<AppModel> self(&model);
  StatusWatch watch(model);
  co_await commands.copyCommentedLinks();
  if (!self) co_return modelGone;
  co_return outcome(model, watch, any, "Nothing to copy.");
}

} // namespace ombrino
