#pragma once
#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/CaptureController.hpp"
#include "app/model/FolderController.hpp"
#include "app/model/HotkeyController.hpp"
#include "app/model/ModelServices.hpp"
#include "app/model/ReturnsController.hpp"
#include "app/model/SendController.hpp"
#include "app/model/UpdateController.hpp"
#include "app/model/WorkspaceController.hpp"

#include <qcoro/qcorotask.h>

namespace ombrino {

// The model with its controllers, on one set of services: what the composition root
// builds once per process. Each command goes to the controller named for it. Main thread
// only; the services are shared with the controllers and outlive them.
class AppControllers final : public AppCommands {
public:
  // Shows what needs no disk: the paths, the transport and the hot key as stored, the
  // version; the permission follows from a worker. The rest arrives with bootstrap().
  explicit AppControllers(ModelServices services, ModelOptions options = {});
  ~AppControllers() override;
  AppControllers(const AppControllers&) = delete;
  AppControllers& operator=(const AppControllers&) = delete;

  AppModel& model() { return model_; }
  const AppModel& model() const { return model_; }

  // Start-up sequence, its disk work on workers: region, open session, returns, the
  // effective output, watch and OneDrive folders, leftovers, hot key and the update
  // schedule; then it starts the watcher without waiting for its first scan. Never
  // fails; later stages run when an earlier one failed.
  QCoro::Task<> bootstrap();

  QCoro::Task<CommandResult> captureNow() override;
  QCoro::Task<CommandResult> rePickRegion() override;
  QCoro::Task<CommandResult> removeCapture(Uuid captureID) override;
  QCoro::Task<CommandResult> copyCommentedLinks() override;
  QCoro::Task<CommandResult> send(QRect anchor = {}) override;
  QCoro::Task<CommandResult> chooseWatchFolder() override;
  QCoro::Task<CommandResult> chooseOutboxFolder() override;
  QCoro::Task<CommandResult> chooseOneDriveFolder() override;
  QCoro::Task<CommandResult> chooseTransport(SendTransport transport) override;
  QCoro::Task<CommandResult> askForScreenshotsAgain() override;
  QCoro::Task<CommandResult> reRegisterHotkey() override;
  QCoro::Task<CommandResult> changeCaptureHotkey(const HotkeyPreference& preference) override;
  QCoro::Task<CommandResult> refreshFromDisk() override;
  CommandResult openSpoolFolder() override;
  QCoro::Task<CommandResult> revealLastPDF() override;
  CommandResult revealFile(const std::filesystem::path& file) override;
  CommandResult openFile(const std::filesystem::path& file) override;
  CommandResult checkForUpdates() override;
  CommandResult installUpdate() override;
  CommandResult revertToPreviousVersion() override;
  CommandResult presentSettingsWindow() override;
  CommandResult quit() override;

private:
  QCoro::Task<> lookUpPermission();
  QCoro::Task<CommandResult> lookAtDisk();
  // The controllers' edge: whatever a command throws ends here, logged, said on the
  // status line and handed back as a failure.
  QCoro::Task<CommandResult> guarded(QCoro::Task<CommandResult> command, const char* failureText);
  CommandResult guarded(const std::function<CommandResult()>& command, const char* failureText);
  CommandResult failure(std::exception_ptr failure, const char* failureText);
  // One start-up stage: a failure is logged and the next stage runs. False when the
  // model went away meanwhile.
  QCoro::Task<bool> stage(QCoro::Task<> task, const char* what);

  // Declared first: it goes last.
  ModelServices services_;
  ModelOptions options_;
  AppModel model_;
  CaptureController capture_;
  ReturnsController returns_;
  FolderController folders_;
  SendController send_;
  WorkspaceController workspace_;
  HotkeyController hotkeys_;
  UpdateController updates_;
};

} // namespace ombrino
