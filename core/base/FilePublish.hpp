#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

// Putting a finished file under its final name: written under one temporary name beside
// it, synced, renamed, and the folder synced. A reader never sees part of a file, and a
// crash leaves the final name as it was or complete. Errors are errno values (0: none).
namespace FilePublish {

// The system's text for an errno.
std::string systemText(int error);

// Forces a folder's entries (creations, renames, removals) to stable storage.
struct FolderSync {
  int openError = 0; // the folder could not be opened
  int syncError = 0; // fsync failed
  bool succeeded() const { return openError == 0 && syncError == 0; }
  int error() const { return openError != 0 ? openError : syncError; }
};
FolderSync syncFolder(const std::filesystem::path& folder);

enum class Existing {
  replace, // an existing file of the final name is replaced in the same step
  keep,    // never replaced: publishing fails with EEXIST
};

// A rename that never replaces an existing `to` (EEXIST instead): renameat2 with
// RENAME_NOREPLACE, else a hard link and an unlink where the file system lacks it.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a damaged file (or whatever lies under its name) aside to "<file>.corrupt-<stamp>",
// or "…-2", "…-3" and so on when that name is taken: an earlier set-aside is never
// replaced. path is where it went; error is the errno of a failed move (0: none).
struct SetAside {
  std::filesystem::path path;
  int error = 0;
};
SetAside setAside(const std::filesystem::path& file, std::string_view stamp);

// ".ombrino-" + an upper-case UUID + ".tmp": the hidden name a file has while it is written.
bool isTemporaryName(std::string_view name);

// A file being written under its temporary name. It holds an exclusive lock on the file
// while it lives, so removeLeftovers never takes it for a leftover; it is removed when it
// goes unless it was published.
class PendingFile {
public:
  // A fresh temporary name in `folder`.
  static PendingFile in(const std::filesystem::path& folder);
  // Exactly this name, which must not exist.
  explicit PendingFile(std::filesystem::path temporary);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int openError() const { return openError_; } // the file could not be created
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  int sync();  // fsync
  int close(); // the descriptor is gone either way

  // Gives the closed file its final name in the same folder, then syncs the folder. A
  // folder that cannot be synced leaves the file published; `folderSync` tells.
  int publish(const std::filesystem::path& file, Existing existing, FolderSync& folderSync);

private:
  std::filesystem::path path_;
  int fd_ = -1;
  int openError_ = 0;
  bool published_ = false;
};

// Removes the files of `folder` whose names `isLeftover` accepts, when they are regular
// files that no PendingFile holds. Links and folders are left alone. Returns the paths
// removed; a folder that cannot be listed has none.
std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& folder,
                                                   bool (*isLeftover)(std::string_view name));

namespace detail {
// renameNoReplace's fallback, apart so that a test reaches it on any file system.
int linkThenUnlink(const std::filesystem::path& from, const std::filesystem::path& to);
} // namespace detail

} // namespace FilePublish
} // namespace ombrino
