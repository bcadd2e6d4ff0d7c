#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
std::string sha256HexOfFile(const std::filesystem::path& file); // throws std::runtime_error

// Whether the symlink at link, once resolved, stays inside root: checked on the
// text of its target and on the real path, so that a chain of links cannot climb out.
bool symlinkStaysInside(const std::filesystem::path& root, const std::filesystem::path& link);

// Copies a folder tree keeping file modes, less write access for group and others,
// and symlinks (links are copied, never followed). The destination must not exist. Throws std::filesystem::filesystem_error.
void copyBundle(const std::filesystem::path& from, const std::filesystem::path& to);

// The "Ombrino.app" folder inside root: root itself first, then a walk that skips
// hidden entries and never descends into another ".app".
std::optional<std::filesystem::path> findOmbrinoApp(const std::filesystem::path& root);

} // namespace ombrino
