#pragma once
#include "app/model/Prompts.hpp"

namespace ombrino {

// Closes every popup of this application (the panel, the device chooser) and waits until
// the desktop has had time to show a frame without it.
class PopupsOffScreen final : public ScreenClearing {
public:
  QCoro::Task<> closeOwnPopups(bool afterHiding) override;
};

} // namespace ombrino
