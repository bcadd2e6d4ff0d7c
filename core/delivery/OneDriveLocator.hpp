#pragma once
#include "core/delivery/FolderSettings.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrino {

class DefaultsStore;
class FileSystem;

// Finds the folder the OneDrive client keeps in sync: a folder the user chose, else the
// product folder inside the preferred sync root under home/Library/CloudStorage. Nothing
// here throws; every call looks at the disk afresh.
namespace OneDriveLocator {

inline constexpr std::string_view syncRootPrefix = "OneDrive-";
inline constexpr std::string_view preferredWord = "Plovik";
inline constexpr std::string_view productFolderName = "Ombrino";
inline constexpr std::string_view probePrefix = ".ombrino-probe-";

// Directories named "OneDrive-..." in home/Library/CloudStorage: those whose name contains
// "Plovik" (any case) first, then in the order a file browser shows them.
std::vector<std::filesystem::path> syncRoots(const std::filesystem::path& home, FileSystem& fileSystem);

// The first sync root's "Ombrino" folder, which may not exist yet.
std::optional<std::filesystem::path> defaultOmbrinoFolder(const std::filesystem::path& home, FileSystem& fileSystem);

// The stored folder when it is a directory, else the discovered one.
std::optional<std::filesystem::path> resolveOneDriveFolder(DefaultsStore& defaults, const std::filesystem::path& home,
                                                           FileSystem& fileSystem);
std::optional<TracedFolder> locateOneDriveFolder(DefaultsStore& defaults, const std::filesystem::path& home,
                                                 FileSystem& fileSystem);

// By the permission bits (and a read-only mount).
bool isWritableDirectory(const std::filesystem::path& folder, FileSystem& fileSystem);

// Writes and removes a hidden zero-byte file: true only when both worked. Never leaves the
// file behind when it can be removed at all.
bool probeWritable(const std::filesystem::path& folder, FileSystem& fileSystem);

} // namespace OneDriveLocator

} // namespace ombrino
