#pragma once
#include "app/model/Prompts.hpp"

namespace ombrino {

// The folder chooser as a Qt file dialog: folders only, one at a time, with a button to
// make a new folder, confirmed with "Choose"; application-modal, not blocking the loop.
class QtFolderChooser final : public FolderChooser {
public:
  QCoro::Task<std::optional<std::filesystem::path>> chooseDirectory(std::filesystem::path start) override;
};

} // namespace ombrino
