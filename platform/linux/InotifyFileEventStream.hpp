#pragma once
#include "core/ports/FileEventStream.hpp"

namespace ombrino {

// File events from inotify: one watch on the folder and on every subfolder outside the
// excluded paths, added as subfolders appear, read on a thread of the stream's own.
// While the folder is gone, the nearest existing folder above its path is watched
// for the path's next part to appear.
class InotifyFileEventStreams final : public FileEventStreams {
public:
  std::unique_ptr<FileEventStream> start(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& excluded,
                                         std::function<void()> notify) override;
};

} // namespace ombrino
