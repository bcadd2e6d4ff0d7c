#pragma once
#include "app/model/ModelServices.hpp"
#include "app/picker/RegionPickerController.hpp"

#include <memory>

namespace ombrino {

// The model's region picking, done by the picker's controller.
class ControllerPicker final : public RegionPicking {
public:
  explicit ControllerPicker(std::shared_ptr<RegionPickerController> controller) : controller_(std::move(controller)) {}
  void pick(Completion completion) override { controller_->pick(std::move(completion)); }

private:
  std::shared_ptr<RegionPickerController> controller_;
};

} // namespace ombrino
