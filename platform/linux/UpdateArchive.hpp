#pragma once
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace ombrino {

struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unpacks a ZIP archive into an existing folder. Refuses absolute paths, ".."
// components, hard links, special files, links whose target leaves the folder and
// writing through links; modes keep their permission bits without set-id bits.
// Throws ArchiveError; what was unpacked before the failure stays.
void extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination);
void extractZipFromMemory(std::string_view archiveBytes, const std::filesystem::path& destination);

} // namespace ombrino
