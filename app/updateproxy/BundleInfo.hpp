#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino::BundleInfo {

// The text value of a key in the top-level dictionary of an XML property list;
// none when the file, the dictionary or the key is missing or the value is not text.
std::optional<std::string> stringValue(const std::filesystem::path& plist, std::string_view key);

// The bundle whose Contents/MacOS holds the executable, when it is an "Ombrino.app".
std::optional<std::filesystem::path> enclosingBundle(const std::filesystem::path& executable);

} // namespace ombrino::BundleInfo
