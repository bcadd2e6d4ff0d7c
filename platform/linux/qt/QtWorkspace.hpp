#pragma once
#include "core/ports/Workspace.hpp"

namespace ombrino {

// Opens with the desktop's default handler; reveals through the freedesktop file-manager
// D-Bus interface, falling back to opening the parent folder.
class QtWorkspace final : public Workspace {
public:
  void open(const std::string& urlOrPath) override;
  void reveal(const std::vector<std::filesystem::path>& files) override;
  void copyText(const std::string& text) override;
};

} // namespace ombrino
