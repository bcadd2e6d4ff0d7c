#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ombrino {

// Opens locations for the user; results are not examined.
class Workspace {
public:
  virtual ~Workspace() = default;
  virtual void open(const std::string& urlOrPath) = 0;
  virtual void reveal(const std::vector<std::filesystem::path>& files) = 0;
};

} // namespace ombrino
