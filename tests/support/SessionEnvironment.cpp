#include "tests/support/SessionEnvironment.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace ombrino::test {

void SessionEnvironment::take(const std::filesystem::path& listing, const std::vector<std::string>& names) {
  auto touched = names;
  touched.insert(touched.end(), {"WAYLAND_DISPLAY", "DISPLAY"});
  for (const auto& name : touched) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::ifstream in(listing);
  std::string line, runtime, display;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "XDG_RUNTIME_DIR") runtime = value;
    if (name == "WAYLAND_DISPLAY") display = value;
    if (std::find(names.begin(), names.end(), name) != names.end()) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::setenv("WAYLAND_DISPLAY", (std::filesystem::path(runtime) / display).c_str(), 1);
  ::unsetenv("DISPLAY");
}

SessionEnvironment::~SessionEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

} // namespace ombrino::test
