#include "app/updateproxy/BundleVersions.hpp"

#include "app/updateproxy/BundleInfo.hpp"
#include "core/update/UpdateBundle.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

namespace fs = std::filesystem;

namespace ombrino::BundleVersions {

std::string current() {
  std::error_code ec;
  auto executable = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (auto bundle = BundleInfo::enclosingBundle(executable))
      return BundleInfo::stringValue(*bundle / UpdateBundle::infoPlistPath, UpdateBundle::versionKey).value_or("0.0.0");
  }
  return OMBRINO_VERSION;
}

fs::path defaultInstallTarget() { return UpdateBundle::defaultInstallTarget(LinuxFileSystem().homeFolder()); }

std::optional<std::string> previous(const fs::path& target) {
  return BundleInfo::stringValue(UpdateBundle::previousBundle(target) / UpdateBundle::infoPlistPath,
                                 UpdateBundle::versionKey);
}

} // namespace ombrino::BundleVersions
