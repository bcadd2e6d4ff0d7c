#pragma once
#include "app/model/ModelServices.hpp"
#include "app/picker/RegionPickerController.hpp"

#include <memory>

namespace ombrino {

class DisplayServices;
class QtPickerPlatform;
class ScreenGrabber;

// The model's region picking, done by the picker's controller. Where the window system
// shows nothing beneath the overlays (Wayland), each screen is frozen first through the
// capturer's grabber and painted under the dim.
class ControllerPicker final : public RegionPicking {
public:
  ControllerPicker(std::shared_ptr<RegionPickerController> controller, std::shared_ptr<QtPickerPlatform> platform,
                   DisplayServices& displays, std::shared_ptr<ScreenGrabber> grabber);
  ~ControllerPicker() override;
  void pick(Completion completion) override;

private:
  QCoro::Task<> freezeThenPick(uint64_t request);

  std::shared_ptr<RegionPickerController> controller_;
  std::shared_ptr<QtPickerPlatform> platform_;
  DisplayServices& displays_;
  std::shared_ptr<ScreenGrabber> grabber_;
  Completion freezing_; // a pick waiting for its screens
  uint64_t request_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ombrino
