#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ombrino {

// The desktop's shared services: opening locations for the user (results are not
// examined) and the clipboard.
class Workspace {
public:
  virtual ~Workspace() = default;
  virtual void open(const std::string& urlOrPath) = 0;
  virtual void reveal(const std::vector<std::filesystem::path>& files) = 0;
  // Replaces the clipboard's contents with the text.
  virtual void copyText(const std::string& text) = 0;
};

} // namespace ombrino
