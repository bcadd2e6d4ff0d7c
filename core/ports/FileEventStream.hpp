#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrino {

// A running stream of file events for one folder's tree. Destroying it stops it; once
// the destructor has returned, notify is never called again.
class FileEventStream {
public:
  virtual ~FileEventStream() = default;
};

struct FileEventStreamError : std::runtime_error {
  enum class Stage { create, start };
  FileEventStreamError(Stage failedStage, const std::string& what) : std::runtime_error(what), stage(failedStage) {}
  Stage stage;
};

// Starts streams. notify is called from a background thread, one call at a time, after
// any change to a file or folder anywhere in the folder's tree (subfolders included,
// also those created later); it carries no details. Changes to the excluded paths and
// below them are left out (excluded paths that hold the folder itself are ignored).
// The stream follows the folder's path, not the folder: when a folder appears there
// again after a removal or rename, its tree is watched and notify is called.
// Throws FileEventStreamError.
class FileEventStreams {
public:
  virtual ~FileEventStreams() = default;
  virtual std::unique_ptr<FileEventStream> start(const std::filesystem::path& folder,
                                                 const std::vector<std::filesystem::path>& excluded,
                                                 std::function<void()> notify) = 0;
};

} // namespace ombrino
