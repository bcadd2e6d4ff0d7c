#pragma once
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string_view>

namespace ombrino {

// The crash-safe writer: after a crash a file is its complete old or complete new
// version. Every failure is KobaluneError::spoolWriteFailed.
namespace AtomicFile {
void write(std::string_view data, const std::filesystem::path& file);
// Sorted keys, pretty-printed: the manifest settings.
void writeJSON(const nlohmann::json& value, const std::filesystem::path& file);
void fsyncDirectory(const std::filesystem::path& folder);
std::filesystem::path temporaryPath(const std::filesystem::path& file); // file + ".tmp"
} // namespace AtomicFile

} // namespace ombrino
