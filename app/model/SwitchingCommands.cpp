/*
 * Changes the send transport and the OneDrive, watch and output folders from the user's choices,
 * saving each to the defaults before the model shows it. Transport and OneDrive switches reach the
 * watcher through startReconcile, which stamps each switch with a new reconcileGeneration_. A
 * reconcile whose generation is no longer current skips its work and stays silent, so only the
 * latest switch reports. Every coroutine holds a QPointer to the model and returns once the model
 * is gone after an await. Transport and OneDrive changes are refused while a send is in progress.
 */
#include "app/model/AppModel.hpp"

#include "app/model/StatusText.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/ports/FileSystem.hpp"

#include <QPointer>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
constexpr const char* finishSendFirst = "Finish the current send first.";
constexpr const char* couldNotSwitch = "Could not switch the watch folder.";
} // namespace

// The setting is saved before the model mirrors it. Any throw from saving, resolving or showing
// the folders ends in one error status, and then no reconcile starts.
void AppModel::chooseTransport(SendTransport transport) {
  if (isSending_) {
    setStatus(finishSendFirst);
    return;
  }
  // Choosing the current transport does nothing: nothing is saved, shown or reconciled.
  if (transport == transport_) return;
  auto& defaults = *services_.defaults;
  auto& fileSystem = *services_.fileSystem;
  try {
    TransportSettings::setTransport(transport, defaults);
    setTransport(transport);
    const auto folders = TransportSettings::effectiveFolders(defaults, fileSystem);
    if (transport == SendTransport::oneDrive) {
      try {
        // A failure to create the outbox is swallowed, and the switch goes on with the folders as
        // resolved.
        fileSystem.createFolder(folders.outbox);
      } catch (...) {}
    }
    showFolders(folders.outbox, folders.watch);
    setResolvedOneDriveFolder(locateOneDriveFolder());
    // Recording uncommented returns is turned on only for AirDrop and off for every other
    // transport. The empty text keeps a successful reconcile from writing any status.
    startReconcile(transport == SendTransport::airDrop, folders.watch, QString());
  } catch (...) {
    setStatus(status::errorText(std::current_exception(), "Could not switch the transport."));
  }
}

// For example, with reconcileGeneration_ at 3 this call claims 4. A task still carrying 3 then
// sees the mismatch at its next check and stops reporting.
void AppModel::startReconcile(std::optional<bool> recordUncommented, fs::path folder, QString successText) {
  const qint64 generation = reconcileGeneration_ + 1;
  setReconcileGeneration(generation);
  // The previous task is neither cancelled nor awaited: it stops at its next check.
  OneShot<bool> done;
  // The OneShot stays in pendingReconcile_ so others can wait on it. reconcile resolves it on
  // every path, including failure and supersession.
  pendingReconcile_ = done;
  (void)reconcile(generation, recordUncommented, std::move(folder), std::move(successText), done);
}

QCoro::Task<> AppModel::reconcile(qint64 generation, std::optional<bool> recordUncommented, fs::path folder,
                                  QString successText, OneShot<bool> done) {
  QPointer<AppModel> self(this);
  std::exception_ptr failure;
  bool reached = false;
  // A task already superseded before it starts touches the watcher not at all.
  if (reconcileGeneration_ == generation) {
    try {
      if (recordUncommented) co_await services_.watcher->setRecordUncommented(*recordUncommented);
      // This is checked again after the first await, since the model may be gone or a newer switch
      // may have started meanwhile.
      if (self && reconcileGeneration_ == generation) {
        co_await services_.watcher->updateWatchFolder(folder);
        reached = true;
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The OneShot is resolved before the staleness check, so a waiter is released whether or not
  // this task still counts.
  done.resolve(true);
  // A superseded task reports neither its failure nor its success.
  if (!self || reconcileGeneration_ != generation) co_return;
  if (failure)
    setWatcherFailure(failure, couldNotSwitch);
  else if (reached && !successText.isEmpty())
    setStatus(successText);
}

QCoro::Task<> AppModel::chooseOneDriveFolder() {
  if (isSending_) {
    setStatus(finishSendFirst);
    co_return;
  }
  QPointer<AppModel> self(this);
  auto& fileSystem = *services_.fileSystem;
  // The chooser opens at the resolved OneDrive folder, else at the home folder.
  const fs::path start = resolvedOneDriveFolder_ ? *resolvedOneDriveFolder_ : fileSystem.homeFolder();
  auto chosen = co_await services_.folderChooser->chooseDirectory(start);
  if (!self || !chosen) co_return;
  // The chooser is modal but a send may have started from elsewhere (D-Bus) meanwhile.
  if (isSending_) {
    setStatus(finishSendFirst);
    co_return;
  }
  try {
    // Saving comes first; if it fails, nothing else changes.
    TransportSettings::setOneDriveFolder(*chosen, *services_.defaults);
  } catch (...) {
    setStatus(status::errorText(std::current_exception(), "Could not save the OneDrive folder."));
    co_return;
  }
  try {
    fileSystem.createFolder(*chosen);
  } catch (...) {}
  // The folder is located again only after the new setting is saved.
  setResolvedOneDriveFolder(locateOneDriveFolder());
  if (transport_ != SendTransport::oneDrive) co_return; // takes effect when switched

  // The chosen folder serves as both the outbox and the watch folder.
  showFolders(*chosen, *chosen);
  // nullopt leaves the watcher's record-uncommented setting as it is.
  startReconcile(std::nullopt, *chosen, "OneDrive folder set to " + status::folderName(*chosen) + ".");
}

// Unlike reconcile, this has no generation check: it reports failure or success unless the model
// is gone.
QCoro::Task<> AppModel::switchWatchFolder(fs::path folder) {
  QPointer<AppModel> self(this);
  std::exception_ptr failure;
  try {
    co_await services_.watcher->updateWatchFolder(folder);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure)
    setWatcherFailure(failure, couldNotSwitch);
  else
    setStatus("Watch folder set to " + status::folderName(folder) + ".");
}

QCoro::Task<> AppModel::chooseWatchFolder() {
  QPointer<AppModel> self(this);
  auto chosen = co_await services_.folderChooser->chooseDirectory(watchFolderURL_);
  if (!self || !chosen) co_return;
  try {
    FolderSettings::setWatchFolder(*chosen, *services_.defaults);
  } catch (...) {
    setStatus(status::errorText(std::current_exception(), "Could not save the watch folder."));
    co_return;
  }
  // The new folders are shown before the watcher switches, so the display changes even if the
  // switch then fails.
  showFolders(outboxURL_, *chosen);
  co_await switchWatchFolder(*chosen);
}

QCoro::Task<> AppModel::chooseOutboxFolder() {
  QPointer<AppModel> self(this);
  auto chosen = co_await services_.folderChooser->chooseDirectory(outboxURL_);
  if (!self || !chosen) co_return;
  try {
    FolderSettings::setOutbox(*chosen, *services_.defaults);
  } catch (...) {
    setStatus(status::errorText(std::current_exception(), "Could not save the output folder."));
    co_return;
  }
  // Changing the output folder leaves the watcher untouched.
  showFolders(*chosen, watchFolderURL_);
  setStatus("Output folder set to " + status::folderName(*chosen) + ".");
}

} // namespace ombrino
