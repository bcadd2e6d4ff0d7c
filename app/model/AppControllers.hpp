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
  explicit AppControllers(ModelServices services);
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

  QCoro::Task<> captureNow() override { return capture_.captureNow(); }
  QCoro::Task<> rePickRegion() override { return capture_.rePickRegion(); }
  QCoro::Task<> removeCapture(Uuid captureID) override { return capture_.removeCapture(captureID); }
  QCoro::Task<> copyCommentedLinks() override { return returns_.copyCommentedLinks(); }
  QCoro::Task<> send(QRect anchor = {}) override { return send_.send(anchor); }
  QCoro::Task<> chooseWatchFolder() override { return folders_.chooseWatchFolder(); }
  QCoro::Task<> chooseOutboxFolder() override { return folders_.chooseOutboxFolder(); }
  QCoro::Task<> chooseOneDriveFolder() override { return folders_.chooseOneDriveFolder(); }

  QCoro::Task<> chooseTransport(SendTransport transport) override { return folders_.chooseTransport(transport); }
  void openSpoolFolder() override { workspace_.openSpoolFolder(); }
  QCoro::Task<> askForScreenshotsAgain() override { return capture_.askForScreenshotsAgain(); }
  void revealLastPDF() override { (void)workspace_.revealLastPDF(); }
  void refreshFromDisk() override;
  void revealFile(const std::filesystem::path& file) override { workspace_.revealFile(file); }
  void openFile(const std::filesystem::path& file) override { workspace_.openFile(file); }
  QCoro::Task<> reRegisterHotkey() override { return hotkeys_.reRegisterHotkey(); }
  QCoro::Task<> changeCaptureHotkey(const HotkeyPreference& preference) override {
    return hotkeys_.changeCaptureHotkey(preference);
  }
  void checkForUpdates() override { updates_.checkForUpdates(); }
  void installUpdate() override { updates_.installUpdate(); }
  void revertToPreviousVersion() override { updates_.revertToPreviousVersion(); }
  void presentSettingsWindow() override { workspace_.presentSettingsWindow(); }
  void quit() override { workspace_.quit(); }

  // The awaitable form of refreshFromDisk, for tests.
  QCoro::Task<> lookAtDisk();

private:
  bool isDiagnosticLaunch() const;
  QCoro::Task<> lookUpPermission();

  // Declared first: it goes last.
  ModelServices services_;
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
