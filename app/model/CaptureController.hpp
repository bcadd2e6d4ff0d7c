#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"

#include <qcoro/qcorotask.h>

#include <optional>

namespace ombrino {

class AppModel;

// Taking captures: the region (picked, stored, re-picked), the screenshot into the open
// session, removing a capture, and the capture permission.
class CaptureController {
public:
  // What capturing works with; screenClearing may be null.
  struct Ports {
    std::shared_ptr<SpoolAccess> spool;
    std::shared_ptr<CaptureAccess> capturer;
    std::shared_ptr<RegionPicking> picker;
    std::shared_ptr<ScreenClearing> screenClearing;
    std::shared_ptr<DefaultsStore> defaults; // the stored region
    std::shared_ptr<SettingsWriting> settings;
    std::shared_ptr<DisplayServices> displays;
  };
  CaptureController(AppModel& model, Ports ports);

  // The start-up stages of capturing: the stored region again, then the open session.
  QCoro::Task<> load();

  QCoro::Task<CommandResult> captureNow();
  QCoro::Task<CommandResult> rePickRegion();
  QCoro::Task<CommandResult> removeCapture(Uuid captureID);
  // The desktop refused a screenshot: forget a refusal it keeps and capture again, so that
  // it asks once more.
  QCoro::Task<CommandResult> askForScreenshotsAgain();

private:
  QCoro::Task<> clearScreen(bool afterPick);
  QCoro::Task<std::optional<CaptureRegion>> pickRegion();
  QCoro::Task<> persistRegion(CaptureRegion region);

  AppModel& model_;
  ModelLife alive_;
  Ports ports_;
};

} // namespace ombrino
