/*
 * Keeps the model's transport and folder display in step with the stored settings and with the
 * return watcher. Each command first writes its setting through the serial settings port, then
 * updates what the model shows. Transport and oneDrive-folder changes also start a reconcile that
 * re-points the watcher. A reconcile is tagged with a generation kept on the model, and an older
 * one stops at its next check. pendingSwitch_ and pendingReconcile_ hold one-shot signals that
 * waitForReconcile awaits in that order, so a send starts only once the latest switch has begun
 * its reconcile and that reconcile has ended.
 */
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

// One disk lookup's result: the effective folders, and the located oneDrive folder or none.
// showResolved shows both together.
struct ResolvedFolders {
  EffectiveFolders folders;
  std::optional<fs::path> oneDrive;
};

namespace {
// Shared by chooseTransport and chooseOneDriveFolder, which refuse while a send runs.
constexpr const char* finishSendFirst = "Finish the current send first.";
// Shared by reconcile and switchWatchFolder for watcher failures.
constexpr const char* couldNotSwitch = "Could not switch the watch folder.";

// The transport's folders and the OneDrive folder as the disk has them now, a OneDrive
// output folder made; blocks. pinned: the root whose folders serve whatever the settings say.
ResolvedFolders resolveFolders(DefaultsStore& defaults, FileSystem& fileSystem,
                               const std::optional<AppSupportPaths>& pinned) {
  auto folders = TransportSettings::effectiveFolders(defaults, fileSystem);
  // The pinned root replaces only outbox and watch; the transport still comes from the settings.
  if (pinned) {
    folders.outbox = pinned->outbox;
    folders.watch = pinned->watchFolder;
  }
  // Only the oneDrive transport has its outbox made here. A failure is logged, so the lookup still
  // returns.
  if (folders.transport == SendTransport::oneDrive) createFolderOrLog(fileSystem, folders.outbox);
  return ResolvedFolders{folders,
                         OneDriveLocator::resolveOneDriveFolder(defaults, fileSystem.homeFolder(), fileSystem)};
}
} // namespace

void createFolderOrLog(FileSystem& fileSystem, const fs::path& folder) {
  // Catches only std::exception; anything else createFolder throws still propagates.
  try {
    fileSystem.createFolder(folder);
  } catch (const std::exception& e) {
    Log::error("files", "Could not create the folder " + folder.string() + ": " + e.what());
  }
}

FolderController::FolderController(AppModel& model, Ports ports)
    : model_(model), alive_(model), ports_(std::move(ports)) {}

void FolderController::showFolders(const fs::path& outbox, const fs::path& watch) {
  model_.setOutboxURL(outbox);
  model_.setWatchFolderURL(watch);
  model_.setOutboxDisplayName(status::folderName(outbox));
  model_.setWatchFolderDisplayName(status::folderName(watch));
}

QCoro::Task<ResolvedFolders> FolderController::lookUpFolders() const {
  // The ports are captured as shared_ptr copies, not through this, so the worker keeps the
  // defaults and the file system alive while it runs.
  return runInBackground([defaults = ports_.defaults, fileSystem = ports_.fileSystem, pinned = ports_.pinnedRoot] {
    return resolveFolders(*defaults, *fileSystem, pinned);
  });
}

void FolderController::showResolved(const ResolvedFolders& resolved) {
  showFolders(resolved.folders.outbox, resolved.folders.watch);
  model_.setResolvedOneDriveFolder(resolved.oneDrive);
}

QCoro::Task<> FolderController::load() {
  const auto resolved = co_await alive_(lookUpFolders());
  showResolved(resolved);
  // The transport is set only here and by chooseTransport; a reconcile leaves it alone.
  model_.setTransport(resolved.folders.transport);
}

QCoro::Task<> FolderController::waitForReconcile() {
  // Switches finish their writes in order, so the latest one's start is the last.
  if (pendingSwitch_) {
    // Awaits a copy, since a newer switch may reassign the member during the wait.
    auto switched = *pendingSwitch_;
    co_await switched.wait();
    if (!alive_.stillThere()) throw ModelGone{};
  }
  // Read only after the switch wait, so it is the reconcile that switch started.
  if (pendingReconcile_) {
    auto reconciled = *pendingReconcile_;
    co_await reconciled.wait();
    if (!alive_.stillThere()) throw ModelGone{};
  }
}

QCoro::Task<std::optional<CommandResult>> FolderController::store(std::function<void(DefaultsStore&)> change,
                                                                  const char* failureText) {
  auto write = ports_.settings->tryWrite(std::move(change));
  // tryWrite hands a failure back as a value. It goes on the status line with failureText as the
  // fallback. nullopt means the setting was stored.
  if (const auto failure = (co_await alive_(std::move(write))).failure)
    co_return said(model_, CommandResult::failed(status::errorText(failure, failureText)));
  co_return std::nullopt;
}

QCoro::Task<CommandResult> FolderController::chooseTransport(SendTransport transport) {
  if (model_.isSending()) co_return said(model_, CommandResult::refused(finishSendFirst));
  // While a switch is being written the model still shows the transport before it, so
  // only an idle switch to the transport shown is a no-op.
  if (transportWrites_ == 0 && transport == model_.transport()) co_return CommandResult::done(model_.statusLine());
  // Example: shown airDrop, the user picks oneDrive, then airDrop. The second call sees a count of
  // 1, so it is not a no-op. The writes finish in order: the first sets oneDrive and reconciles,
  // and the second sets airDrop and reconciles under a newer generation.
  ++transportWrites_;
  OneShot<bool> switched; // a send waits for this switch to start its reconcile
  // An earlier switch keeps its own one-shot and resolves it itself.
  pendingSwitch_ = switched;
  auto stored = store([transport](DefaultsStore& defaults) { TransportSettings::setTransport(transport, defaults); },
                      "Could not switch the transport.");
  std::optional<CommandResult> failed;
  try {
    failed = co_await std::move(stored);
  } catch (const ModelGone&) {
    switched.resolve(true);
    throw;
  }
  --transportWrites_;
  // A failed write changes nothing shown. A write that lands on the transport already shown starts
  // no reconcile.
  if (!failed && transport != model_.transport()) {
    model_.setTransport(transport);
    // recordUncommented is true only for airDrop. No folder is passed, so reconcile looks up the
    // new transport's folders.
    startReconcile(transport == SendTransport::airDrop, std::nullopt, QString());
  }
  // Resolved after startReconcile has set pendingReconcile_, so waitForReconcile finds the new
  // reconcile.
  switched.resolve(true);
  co_return failed.value_or(CommandResult::done(model_.statusLine()));
}

void FolderController::startReconcile(std::optional<bool> recordUncommented, std::optional<fs::path> folder,
                                      QString successText) {
  // Example: with generation 4 running, this sets 5, and reconcile 4 fails its next current()
  // check.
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
  // False once the model is destroyed or a newer reconcile has raised the generation. It is
  // checked after every await.
  auto current = [&] { return self && model_.reconcileGeneration() == generation; };
  // Kept apart because a failed lookup and a failed watcher call are reported in different places
  // on the model.
  std::exception_ptr failure, resolveFailure;
  bool reached = false;
  if (current()) {
    try {
      // Sent before the folder. Calls reach the watcher in order.
      if (recordUncommented) co_await ports_.watcher->setRecordUncommented(*recordUncommented);
      // A transport switch finds its folders on a worker: they may need a listing.
      if (!folder && current()) {
        try {
          const auto resolved = co_await lookUpFolders();
          // A stale lookup is dropped, and folder stays empty, so no watcher update follows.
          if (current()) {
            showResolved(resolved);
            folder = resolved.folders.watch;
          }
        } catch (...) {
          resolveFailure = std::current_exception();
        }
      }
      if (folder && current()) {
        co_await ports_.watcher->updateWatchFolder(*folder);
        reached = true;
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Resolved on every path, stale or failed, so a waiting send is released.
  done.resolve(true);
  if (!current()) co_return;
  // A lookup failure goes to the status line as a transport failure. A watcher failure goes to the
  // watcher-failure slot. The success text is shown only when the watcher was actually moved.
  if (resolveFailure)
    model_.setStatus(status::errorText(resolveFailure, "Could not switch the transport."));
  else if (failure)
    model_.setWatcherFailure(status::errorText(failure, couldNotSwitch));
  else if (reached && !successText.isEmpty())
    model_.setStatus(successText);
}

QCoro::Task<CommandResult> FolderController::chooseOneDriveFolder() {
  if (model_.isSending()) co_return said(model_, CommandResult::refused(finishSendFirst));
  // The chooser opens at the located folder, or at home when none is found.
  const fs::path start =
      model_.resolvedOneDriveFolder() ? *model_.resolvedOneDriveFolder() : ports_.fileSystem->homeFolder();
  auto chosen = co_await alive_(ports_.folderChooser->chooseDirectory(start));
  if (!chosen) co_return CommandResult::failed("No folder was chosen.");
  // The chooser is modal but a send may have started from elsewhere (D-Bus) meanwhile.
  if (model_.isSending()) co_return said(model_, CommandResult::refused(finishSendFirst));
  auto stored =
      store([folder = *chosen](DefaultsStore& defaults) { TransportSettings::setOneDriveFolder(folder, defaults); },
            "Could not save the OneDrive folder.");
  if (auto failed = co_await std::move(stored)) co_return *failed;
  // Makes the chosen folder and reruns the locator under the new setting on a worker, so the model
  // shows what the locator now finds.
  auto work = runInBackground([defaults = ports_.defaults, fileSystem = ports_.fileSystem, folder = *chosen] {
    createFolderOrLog(*fileSystem, folder);
    return OneDriveLocator::resolveOneDriveFolder(*defaults, fileSystem->homeFolder(), *fileSystem);
  });
  model_.setResolvedOneDriveFolder(co_await alive_(std::move(work)));
  const QString text = "OneDrive folder set to " + status::folderName(*chosen) + ".";
  if (model_.transport() != SendTransport::oneDrive) co_return CommandResult::done(text); // takes effect when switched

  // On the oneDrive transport the chosen folder is both outbox and watch folder. Passing it to the
  // reconcile skips the lookup.
  showFolders(*chosen, *chosen);
  startReconcile(std::nullopt, *chosen, text);
  co_return CommandResult::done(text);
}

// Moves the watcher directly, without a generation. A failure goes to both the watcher-failure
// slot and the result.
QCoro::Task<CommandResult> FolderController::switchWatchFolder(fs::path folder) {
  try {
    co_await alive_(ports_.watcher->updateWatchFolder(folder));
  } catch (const std::exception&) {
    const auto text = status::errorText(std::current_exception(), couldNotSwitch);
    model_.setWatcherFailure(text);
    co_return CommandResult::failed(text);
  }
  co_return said(model_, CommandResult::done("Watch folder set to " + status::folderName(folder) + "."));
}

QCoro::Task<CommandResult> FolderController::chooseWatchFolder() {
  auto chosen = co_await alive_(ports_.folderChooser->chooseDirectory(model_.watchFolderURL()));
  if (!chosen) co_return CommandResult::failed("No folder was chosen.");
  auto stored = store([folder = *chosen](DefaultsStore& defaults) { FolderSettings::setWatchFolder(folder, defaults); },
                      "Could not save the watch folder.");
  if (auto failed = co_await std::move(stored)) co_return *failed;
  // The new watch folder is shown before the watcher moves, and stays shown if the move fails.
  showFolders(model_.outboxURL(), *chosen);
  co_return co_await switchWatchFolder(*chosen);
}

QCoro::Task<CommandResult> FolderController::chooseOutboxFolder() {
  auto chosen = co_await alive_(ports_.folderChooser->chooseDirectory(model_.outboxURL()));
  if (!chosen) co_return CommandResult::failed("No folder was chosen.");
  auto stored = store([folder = *chosen](DefaultsStore& defaults) { FolderSettings::setOutbox(folder, defaults); },
                      "Could not save the output folder.");
  if (auto failed = co_await std::move(stored)) co_return *failed;
  // Only the display changes: the outbox is not watched, so there is nothing to reconcile.
  showFolders(*chosen, model_.watchFolderURL());
  co_return said(model_, CommandResult::done("Output folder set to " + status::folderName(*chosen) + "."));
}

} // namespace ombrino
