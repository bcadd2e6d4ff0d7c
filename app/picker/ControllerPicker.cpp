/*
 * Runs region picks through the RegionPickerController, first freezing the screens when there is a
 * grabber and the overlays hide the desktop. pick stores the completion and starts freezeThenPick
 * with a new request number. A newer pick completes the waiting one with nullopt. A freeze that
 * finishes for a stale request, or after this picker is destroyed, is dropped.
 */
#include "app/picker/ControllerPicker.hpp"

#include "app/picker/FrozenScreens.hpp"
#include "app/picker/QtPickerPlatform.hpp"

namespace ombrino {

ControllerPicker::ControllerPicker(std::shared_ptr<RegionPickerController> controller,
                                   std::shared_ptr<QtPickerPlatform> platform, DisplayServices& displays,
                                   std::shared_ptr<ScreenGrabber> grabber)
    : controller_(std::move(controller)), platform_(std::move(platform)), displays_(displays),
      grabber_(std::move(grabber)) {}

ControllerPicker::~ControllerPicker() = default;

void ControllerPicker::pick(Completion completion) {
  if (!grabber_ || !QtPickerPlatform::overlaysHideTheDesktop()) {
    controller_->pick(std::move(completion));
    return;
  }
  // An earlier pick still waiting for its screens is ended with nullopt before the new one takes
  // its place.
  if (auto pending = std::move(freezing_)) pending(std::nullopt);
  freezing_ = std::move(completion);
  (void)freezeThenPick(++request_);
}

QCoro::Task<> ControllerPicker::freezeThenPick(uint64_t request) {
  // The weak_ptr expires when the destructor releases alive_, so after the await the task checks
  // it before touching any member.
  std::weak_ptr<bool> alive = alive_;
  auto frozen = freezeScreens(grabber_, displays_.screens());
  auto pictures = co_await std::move(frozen);
  if (alive.expired() || request != request_ || !freezing_) co_return;
  platform_->setFrozenScreens(std::move(pictures));
  controller_->pick(std::exchange(freezing_, nullptr));
}

} // namespace ombrino
