/*
 * Derives the running version, the install target and the package-managed flag from the path
 * /proc/self/exe links to. An executable inside a bundle layout gets its version from that
 * bundle's Info.plist and installs over that bundle. Otherwise the built-in version and the
 * home-folder target apply.
 */
#include "app/updateproxy/BundleVersions.hpp"

#include "app/updateproxy/BundleInfo.hpp"
#include "core/update/UpdateBundle.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

namespace fs = std::filesystem;

namespace ombrino::BundleVersions {

namespace {

fs::path runningExecutable() {
  std::error_code ec;
  auto executable = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link yields an empty path. enclosingBundle then finds no bundle, and
  // packageManaged returns false.
  return ec ? fs::path() : executable;
}

} // namespace

std::string current() {
  if (auto bundle = BundleInfo::enclosingBundle(runningExecutable()))
    return BundleInfo::stringValue(*bundle / UpdateBundle::infoPlistPath, UpdateBundle::versionKey).value_or("0.0.0");
  return OMBRINO_VERSION;
}

fs::path defaultInstallTarget() {
  if (auto bundle = BundleInfo::enclosingBundle(runningExecutable())) return *bundle;
  return UpdateBundle::defaultInstallTarget(LinuxFileSystem().homeFolder());
}

bool packageManaged() { return packageManaged(runningExecutable(), OMBRINO_INSTALLED_FOLDER); }

bool packageManaged(const fs::path& executable, const fs::path& installedFolder) {
  // A purely lexical comparison in which only installedFolder is normalised. For example, an
  // executable in OMBRINO_INSTALLED_FOLDER matches, while one in any subfolder of it does not.
  return !executable.empty() && executable.parent_path() == installedFolder.lexically_normal();
}

std::optional<std::string> previous(const fs::path& target) {
  return BundleInfo::stringValue(UpdateBundle::previousBundle(target) / UpdateBundle::infoPlistPath,
                                 UpdateBundle::versionKey);
}

} // namespace ombrino::BundleVersions
