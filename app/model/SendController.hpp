#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"
#include "app/model/SendFlow.hpp"
#include "core/delivery/SendTransport.hpp"

#include <QRect>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <string>
#include <variant>

namespace ombrino {

class AppModel;
class FolderController;

// Sending the open session: the destination (the output folder, or the OneDrive folder
// once it proved writable), the PDF composed and published off the main thread, the
// nearby share, and archiving what the PDF holds.
class SendController {
public:
  struct Ports {
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<FileSystem> fileSystem; // the OneDrive probe's, on workers only
    std::shared_ptr<SpoolAccess> spool;
    std::shared_ptr<WatcherAccess> watcher;
    std::shared_ptr<PdfPublishing> composer;
    std::shared_ptr<ShareService> sharing;        // may be null
    std::shared_ptr<DeviceChooser> deviceChooser; // may be null
    std::optional<AppSupportPaths> paths;         // the session folders
  };
  SendController(AppModel& model, Ports ports, FolderController& folders);

  QCoro::Task<CommandResult> send(QRect anchor);
  // The leftover temporary files of earlier sends, from the output and OneDrive folders.
  QCoro::Task<> removeLeftovers();

private:
  // The OneDrive folder when it can take the PDF; else the failure, said.
  QCoro::Task<std::variant<std::filesystem::path, CommandResult>> writableOneDriveFolder();
  // Clears the leftovers, composes, publishes and checks the PDF: one job on a worker.
  QCoro::Task<ComposedSend> publish(std::filesystem::path destination, SendTransport transport);
  std::vector<std::filesystem::path> leftoverFolders() const;
  QCoro::Task<bool> shareComposed(ComposedSend composed, QRect anchor);
  struct Archiving {
    bool archived = false;
    QString afterwards; // said after the sent text when no fresh session could be opened
  };
  // Archives the captures the PDF holds and shows the fresh session.
  QCoro::Task<Archiving> handleDidShareItems(ComposedSend composed);
  CommandResult handleDidFailToShareItems(const std::string& fileName);

  AppModel& model_;
  ModelLife alive_;
  Ports ports_;
  FolderController& folders_;
};

} // namespace ombrino
