#include "app/model/ReturnsController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/StatusText.hpp"
#include "core/ports/Log.hpp"
#include "core/ports/Workspace.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace ombrino {

ReturnsController::ReturnsController(AppModel& model, Ports ports)
    : model_(model), alive_(model), ports_(std::move(ports)) {}

QCoro::Task<> ReturnsController::load() {
  try {
    model_.setAllReturns(co_await alive_(ports_.ledger->all()));
  } catch (const std::exception&) {
    // The panel shows no returns then; the watcher's first report may still bring them.
    Log::error("returns", "Could not read the returns: " + status::reason(std::current_exception()));
  }
}

QCoro::Task<> ReturnsController::startWatching() {
  QPointer<AppModel> self(&model_);
  try {
    co_await alive_(ports_.watcher->setRecordUncommented(model_.transport() == SendTransport::airDrop));
    co_await alive_(ports_.watcher->updateWatchFolder(model_.watchFolderURL()));
    // Named, not a temporary: GCC 12 destroys a lambda temporary of a co_await twice.
    WatcherAccess::OnChange onChange = [self](std::vector<ReturnedDocument> all) {
      // From the watcher's thread: hop to the main thread before touching the model.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, all = std::move(all)]() mutable {
            if (self) self->setAllReturns(std::move(all));
          },
          Qt::QueuedConnection);
    };
    co_await alive_(ports_.watcher->start(std::move(onChange)));
  } catch (const std::exception&) {
    model_.setWatcherFailure(status::errorText(std::current_exception(), "Could not watch the return folder."));
  }
}

QCoro::Task<CommandResult> ReturnsController::copyCommentedLinks() {
  try {
    auto text = co_await alive_(ports_.ledger->clipboardText());
    ports_.workspace->copyText(text);
    const auto count = model_.commentedReturns().size();
    co_return said(model_,
                   CommandResult::done("Copied " + QString::number(count) + (count == 1 ? " link." : " links.")));
  } catch (const std::exception&) {
    co_return said(model_, CommandResult::failed(status::errorText(std::current_exception(), "Nothing to copy.")));
  }
}

} // namespace ombrino
