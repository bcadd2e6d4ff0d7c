#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace ombrino {

struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unpacking happens before the signature can be checked, so a small hostile archive
// must not be able to fill the disk or the folder table.
struct ExtractionLimits {
  std::uint64_t maxBytes = std::uint64_t(2) << 30; // file bytes actually written
  std::uint64_t maxEntries = 100'000;
};

// Unpacks a ZIP archive into an existing folder. Refuses absolute paths, ".."
// components, hard links, special files, links whose target leaves the folder,
// writing through links and archives beyond the limits; modes keep their permission
// bits without set-id bits and without write access for group and others. Throws
// ArchiveError; what was unpacked before the failure stays.
void extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                const ExtractionLimits& limits = {});
void extractZipFromMemory(std::string_view archiveBytes, const std::filesystem::path& destination,
                          const ExtractionLimits& limits = {});

} // namespace ombrino
