#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The versions the app shows and offers, read without the update module: start-up asks
// for them.
namespace ombrino::BundleVersions {

// The running bundle's CFBundleShortVersionString ("0.0.0" when missing) when this
// executable runs from Ombrino.app/Contents/MacOS, else the version built in.
std::string current();

// The target of install, revert and the previous-version query: the bundle this program
// runs from (a user install), else ~/Applications/Ombrino.app.
std::filesystem::path defaultInstallTarget();

// Whether this program runs from the folder `cmake --install` lays it out in (a Debian
// package's): the package manager owns those files, and the updater only reports.
bool packageManaged();
bool packageManaged(const std::filesystem::path& executable, const std::filesystem::path& installedFolder);

// What the updater says instead of installing or reverting in a packaged install.
inline constexpr const char* packageManagedStatus = "Ombrino was installed by the package manager — update it there.";

// The version a revert of `target` would bring back; none when there is nothing to revert to.
std::optional<std::string> previous(const std::filesystem::path& target);

} // namespace ombrino::BundleVersions
