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

// ~/Applications/Ombrino.app: the target of install, revert and the previous-version query.
std::filesystem::path defaultInstallTarget();

// The version a revert of `target` would bring back; none when there is nothing to revert to.
std::optional<std::string> previous(const std::filesystem::path& target);

} // namespace ombrino::BundleVersions
