#include "app/model/FolderController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/StatusText.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"

#include <QPointer>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
constexpr const char* finishSendFirst = "Finish the current send first.";
constexpr const char* couldNotSwitch = "Could not switch the watch folder.";

struct ResolvedFolders {
  EffectiveFolders folders;
  std::optional<fs::path> oneDrive;
};

// The transport's folders and the OneDrive folder as the disk has them now, a OneDrive
// output folder made; blocks. pinned: the root whose folders serve whatever the settings say.
ResolvedFolders resolveFolders(DefaultsStore& defaults, FileSystem& fileSystem,
                               const std::optional<AppSupportPaths>& pinned) {
  auto folders = TransportSettings::effectiveFolders(defaults, fileSystem);
  if (pinned) {
    folders.outbox = pinned->outbox;
    folders.watch = pinned->watchFolder;
  }
  if (folders.transport == SendTransport::oneDrive) createFolderOrLog(fileSystem, folders.outbox);
  return ResolvedFolders{folders,
                         OneDriveLocator::resolveOneDriveFolder(defaults, fileSystem.homeFolder(), fileSystem)};
}
} // namespace

void createFolderOrLog(FileSystem& fileSystem, const fs::path& folder) {
  try {
    fileSystem.createFolder(folder);
  } catch (const std::exception& e) {
    Log::error("files", "Could not create the folder " + folder.string() + ": " + e.what());
  }
}

FolderController::FolderController(AppModel& model, const ModelServices& services)
    : model_(model), services_(services) {}

void FolderController::showFolders(const fs::path& outbox, const fs::path& watch) {
  model_.setOutboxURL(outbox);
  model_.setWatchFolderURL(watch);
  model_.setOutboxDisplayName(status::folderName(outbox));
  model_.setWatchFolderDisplayName(status::folderName(watch));
}

std::optional<AppSupportPaths> FolderController::pinnedRoot() const {
  return services_.foldersOnRoot ? services_.paths : std::nullopt;
}

QCoro::Task<std::optional<fs::path>> FolderController::locateOneDriveFolder() {
  return runInBackground([defaults = services_.defaults, fileSystem = services_.fileSystem] {
    return OneDriveLocator::resolveOneDriveFolder(*defaults, fileSystem->homeFolder(), *fileSystem);
  });
}

QCoro::Task<> FolderController::load() {
  QPointer<AppModel> self(&model_);
  auto work = runInBackground([defaults = services_.defaults, fileSystem = services_.fileSystem,
                               pinned = pinnedRoot()] { return resolveFolders(*defaults, *fileSystem, pinned); });
  auto resolved = co_await std::move(work);
  if (!self) co_return;
  showFolders(resolved.folders.outbox, resolved.folders.watch);
  model_.setTransport(resolved.folders.transport);
  model_.setResolvedOneDriveFolder(std::move(resolved.oneDrive));
}

QCoro::Task<> FolderController::waitForReconcile() {
  QPointer<AppModel> self(&model_);
  // Switches finish their writes in order, so the latest one's start is the last.
  if (pendingSwitch_) co_await pendingSwitch_->wait();
  if (self && pendingReconcile_) co_await pendingReconcile_->wait();
}

QCoro::Task<bool> FolderController::store(std::function<void(DefaultsStore&)> change, const char* failureText) {
  QPointer<AppModel> self(&model_);
  auto write = services_.settings->tryWrite(std::move(change));
  const auto failure = (co_await std::move(write)).failure;
  if (!self) co_return false;
  if (failure) model_.setStatus(status::errorText(failure, failureText));
  co_return !failure;
}

QCoro::Task<> FolderController::chooseTransport(SendTransport transport) {
  if (model_.isSending()) {
    model_.setStatus(finishSendFirst);
    co_return;
  }
  // While a switch is being written the model still shows the transport before it, so
  // only an idle switch to the transport shown is a no-op.
  if (transportWrites_ == 0 && transport == model_.transport()) co_return;
  QPointer<AppModel> self(&model_);
  ++transportWrites_;
  OneShot<bool> switched; // a send waits for this switch to start its reconcile
  pendingSwitch_ = switched;
  auto stored = store([transport](DefaultsStore& defaults) { TransportSettings::setTransport(transport, defaults); },
                      "Could not switch the transport.");
  const bool written = co_await std::move(stored);
  if (self) --transportWrites_;
  if (self && written && transport != model_.transport()) {
    model_.setTransport(transport);
    startReconcile(transport == SendTransport::airDrop, std::nullopt, QString());
  }
  switched.resolve(true);
}

void FolderController::startReconcile(std::optional<bool> recordUncommented, std::optional<fs::path> folder,
                                      QString successText) {
  const qint64 generation = model_.reconcileGeneration() + 1;
  model_.setReconcileGeneration(generation);
  // The previous task is neither cancelled nor awaited: it stops at its next check.
  OneShot<bool> done;
  pendingReconcile_ = done;
  (void)reconcile(generation, recordUncommented, std::move(folder), std::move(successText), done);
}

QCoro::Task<> FolderController::reconcile(qint64 generation, std::optional<bool> recordUncommented,
                                          std::optional<fs::path> folder, QString successText, OneShot<bool> done) {
  QPointer<AppModel> self(&model_);
  auto current = [&] { return self && model_.reconcileGeneration() == generation; };
  std::exception_ptr failure, resolveFailure;
  bool reached = false;
  if (current()) {
    try {
      if (recordUncommented) co_await services_.watcher->setRecordUncommented(*recordUncommented);
      // A transport switch finds its folders on a worker: they may need a listing.
      if (!folder && current()) {
        auto work = runInBackground([defaults = services_.defaults, fileSystem = services_.fileSystem,
                                     pinned = pinnedRoot()] { return resolveFolders(*defaults, *fileSystem, pinned); });
        try {
          auto resolved = co_await std::move(work);
          if (current()) {
            showFolders(resolved.folders.outbox, resolved.folders.watch);
            model_.setResolvedOneDriveFolder(resolved.oneDrive);
            folder = resolved.folders.watch;
          }
        } catch (...) {
          resolveFailure = std::current_exception();
        }
      }
      if (folder && current()) {
        co_await services_.watcher->updateWatchFolder(*folder);
        reached = true;
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  done.resolve(true);
  if (!current()) co_return;
  if (resolveFailure)
    model_.setStatus(status::errorText(resolveFailure, "Could not switch the transport."));
  else if (failure)
    model_.setWatcherFailure(status::errorText(failure, couldNotSwitch));
  else if (reached && !successText.isEmpty())
    model_.setStatus(successText);
}

QCoro::Task<> FolderController::chooseOneDriveFolder() {
  if (model_.isSending()) {
    model_.setStatus(finishSendFirst);
    co_return;
  }
  QPointer<AppModel> self(&model_);
  const fs::path start =
      model_.resolvedOneDriveFolder() ? *model_.resolvedOneDriveFolder() : services_.fileSystem->homeFolder();
  auto chosen = co_await services_.folderChooser->chooseDirectory(start);
  if (!self || !chosen) co_return;
  // The chooser is modal but a send may have started from elsewhere (D-Bus) meanwhile.
  if (model_.isSending()) {
    model_.setStatus(finishSendFirst);
    co_return;
  }
  auto stored =
      store([folder = *chosen](DefaultsStore& defaults) { TransportSettings::setOneDriveFolder(folder, defaults); },
            "Could not save the OneDrive folder.");
  if (!co_await std::move(stored)) co_return;
  auto work = runInBackground([defaults = services_.defaults, fileSystem = services_.fileSystem, folder = *chosen] {
    createFolderOrLog(*fileSystem, folder);
    return OneDriveLocator::resolveOneDriveFolder(*defaults, fileSystem->homeFolder(), *fileSystem);
  });
  auto located = co_await std::move(work);
  if (!self) co_return;
  model_.setResolvedOneDriveFolder(std::move(located));
  if (model_.transport() != SendTransport::oneDrive) co_return; // takes effect when switched

  showFolders(*chosen, *chosen);
  startReconcile(std::nullopt, *chosen, "OneDrive folder set to " + status::folderName(*chosen) + ".");
}

QCoro::Task<> FolderController::switchWatchFolder(fs::path folder) {
  QPointer<AppModel> self(&model_);
  std::exception_ptr failure;
  try {
    co_await services_.watcher->updateWatchFolder(folder);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure)
    model_.setWatcherFailure(status::errorText(failure, couldNotSwitch));
  else
    model_.setStatus("Watch folder set to " + status::folderName(folder) + ".");
}

QCoro::Task<> FolderController::chooseWatchFolder() {
  QPointer<AppModel> self(&model_);
  auto chosen = co_await services_.folderChooser->chooseDirectory(model_.watchFolderURL());
  if (!self || !chosen) co_return;
  auto stored = store([folder = *chosen](DefaultsStore& defaults) { FolderSettings::setWatchFolder(folder, defaults); },
                      "Could not save the watch folder.");
  if (!co_await std::move(stored)) co_return;
  showFolders(model_.outboxURL(), *chosen);
  co_await switchWatchFolder(*chosen);
}

QCoro::Task<> FolderController::chooseOutboxFolder() {
  QPointer<AppModel> self(&model_);
  auto chosen = co_await services_.folderChooser->chooseDirectory(model_.outboxURL());
  if (!self || !chosen) co_return;
  auto stored = store([folder = *chosen](DefaultsStore& defaults) { FolderSettings::setOutbox(folder, defaults); },
                      "Could not save the output folder.");
  if (!co_await std::move(stored)) co_return;
  showFolders(*chosen, model_.watchFolderURL());
  model_.setStatus("Output folder set to " + status::folderName(*chosen) + ".");
}

} // namespace ombrino
