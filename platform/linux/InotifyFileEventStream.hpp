#pragma once
#include "core/ports/FileEventStream.hpp"

namespace ombrino {

// File events from inotify: one watch on the folder and on every subfolder, added as
// subfolders appear, read on a thread of the stream's own.
class InotifyFileEventStreams final : public FileEventStreams {
public:
  std::unique_ptr<FileEventStream> start(const std::filesystem::path& folder, std::function<void()> notify) override;
};

} // namespace ombrino
