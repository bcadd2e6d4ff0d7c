#include "app/model/ReturnsController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/StatusText.hpp"
#include "core/ports/Log.hpp"
#include "core/ports/Workspace.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace ombrino {

ReturnsController::ReturnsController(AppModel& model, const ModelServices& services)
    : model_(model), services_(services) {}

QCoro::Task<> ReturnsController::load() {
  QPointer<AppModel> self(&model_);
  std::exception_ptr failure;
  try {
    auto all = co_await services_.ledger->all();
    if (!self) co_return;
    model_.setAllReturns(std::move(all));
  } catch (...) {
    failure = std::current_exception();
  }
  // The panel shows no returns then; the watcher's first report may still bring them.
  if (failure) Log::error("returns", "Could not read the returns: " + status::reason(failure));
}

QCoro::Task<> ReturnsController::startWatching() {
  QPointer<AppModel> self(&model_);
  std::exception_ptr failure;
  try {
    co_await services_.watcher->setRecordUncommented(model_.transport() == SendTransport::airDrop);
    if (!self) co_return;
    co_await services_.watcher->updateWatchFolder(model_.watchFolderURL());
    if (!self) co_return;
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
    co_await services_.watcher->start(std::move(onChange));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) model_.setWatcherFailure(status::errorText(failure, "Could not watch the return folder."));
}

QCoro::Task<> ReturnsController::copyCommentedLinks() {
  QPointer<AppModel> self(&model_);
  std::exception_ptr failure;
  try {
    auto text = co_await services_.ledger->clipboardText();
    if (!self) co_return;
    services_.workspace->copyText(text);
    const auto count = model_.commentedReturns().size();
    model_.setStatus("Copied " + QString::number(count) + (count == 1 ? " link." : " links."));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) model_.setStatus(status::errorText(failure, "Nothing to copy."));
}

} // namespace ombrino
