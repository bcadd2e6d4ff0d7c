#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ombrino {

// Folders only this user can enter.
namespace PrivateFolder {

// A new folder parent/<prefix><random>, mode 0700, made by mkdtemp: a name someone else
// planted (a link, a folder of theirs) is never used. Throws std::runtime_error.
std::filesystem::path makeUnique(const std::filesystem::path& parent, const std::string& prefix);

// The folder with its missing parents; the folder itself, when it has to be made, is made
// with mode 0700. An existing folder is left as it is. Never throws: what cannot be made
// is left for the caller's own creation of the folder to report.
void create(const std::filesystem::path& folder);

// Makes an existing folder of this user's private (0700), as older builds did not. A folder
// of another user's, or a shared one (sticky, like /tmp), is not changed: the reason it
// cannot be this user's own comes back. A folder that cannot be looked at is left alone
// for the caller's own use of it to report.
std::optional<std::string> claim(const std::filesystem::path& folder);

} // namespace PrivateFolder
} // namespace ombrino
