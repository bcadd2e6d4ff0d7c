#pragma once
#include "app/model/Async.hpp"
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"
#include "core/delivery/SendTransport.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace ombrino {

class AppModel;
struct ResolvedFolders;

// Where PDFs go and come back: the transport, the output, watch and OneDrive folders,
// and re-pointing the return watcher. The transport and OneDrive-folder switches are
// serialised by a generation: only the latest reaches the watcher and the status line,
// and a send waits for it (waitForReconcile) before it writes a PDF.
class FolderController {
public:
  struct Ports {
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<SettingsWriting> settings;
    std::shared_ptr<FileSystem> fileSystem; // on workers only
    std::shared_ptr<WatcherAccess> watcher;
    std::shared_ptr<FolderChooser> folderChooser;
    // The root whose output and watch folders serve whatever the settings say, if any.
    std::optional<AppSupportPaths> pinnedRoot;
  };
  FolderController(AppModel& model, Ports ports);

  // The start-up stage of folders: the effective folders shown, a OneDrive output folder
  // made, the OneDrive folder found.
  QCoro::Task<> load();

  QCoro::Task<CommandResult> chooseTransport(SendTransport transport);
  QCoro::Task<CommandResult> chooseWatchFolder();
  QCoro::Task<CommandResult> chooseOutboxFolder();
  QCoro::Task<CommandResult> chooseOneDriveFolder();

  // Finishes when the latest transport or OneDrive-folder change has been stored and has
  // reached the watcher.
  QCoro::Task<> waitForReconcile();
  // Shows the folders and their names at once.
  void showFolders(const std::filesystem::path& outbox, const std::filesystem::path& watch);

private:
  // The transport's folders and the OneDrive folder as the disk has them now, found on a
  // worker, and shown.
  QCoro::Task<ResolvedFolders> lookUpFolders() const;
  void showResolved(const ResolvedFolders& resolved);
  // folder: where the watcher goes; none when the transport's folders are to be resolved first.
  void startReconcile(std::optional<bool> recordUncommented, std::optional<std::filesystem::path> folder,
                      QString successText);
  QCoro::Task<> reconcile(qint64 generation, std::optional<bool> recordUncommented,
                          std::optional<std::filesystem::path> folder, QString successText, OneShot<bool> done);
  QCoro::Task<CommandResult> switchWatchFolder(std::filesystem::path folder);
  // Writes a setting; the failure, said on the status line, when it could not be written.
  QCoro::Task<std::optional<CommandResult>> store(std::function<void(DefaultsStore&)> change, const char* failureText);

  AppModel& model_;
  ModelLife alive_;
  Ports ports_;
  std::optional<OneShot<bool>> pendingReconcile_;
  int transportWrites_ = 0;                    // transport switches whose setting is being written
  std::optional<OneShot<bool>> pendingSwitch_; // the latest switch: resolved once its reconcile started
};

// Makes the folder when it is missing; a failure is only logged, since whatever writes
// there next reports it in its own words.
void createFolderOrLog(FileSystem& fileSystem, const std::filesystem::path& folder);

} // namespace ombrino
