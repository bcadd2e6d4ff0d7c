#include "platform/linux/InotifyFileEventStream.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ombrino {
namespace {

namespace fs = std::filesystem;

// Reads of files (open, access, close without writing) are left out, so that scanning
// the folder never wakes the watcher again.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                               IN_EXCL_UNLINK;

// The watch folder itself may be a link to the real folder (a synced folder kept on
// another disk, say); links below it are not followed.
constexpr uint32_t rootMask = watchMask & ~uint32_t(IN_DONT_FOLLOW);

// While the folder is gone, the nearest folder above its path is watched for this.
constexpr uint32_t ancestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

fs::path normalized(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::absolute(path, ec);
  if (ec) result = path;
  result = result.lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

bool within(const fs::path& path, const fs::path& top) {
  const std::string& p = path.native();
  const std::string& t = top.native();
  if (p == t) return true;
  return p.size() > t.size() && p.starts_with(t) && (t.ends_with('/') || p[t.size()] == '/');
}

bool isFolder(const fs::path& path, bool followLink) {
  struct stat st {};
  int status = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return status == 0 && S_ISDIR(st.st_mode);
}

class InotifyStream final : public FileEventStream {
public:
  InotifyStream(const fs::path& folder, const std::vector<fs::path>& excluded, std::function<void()> notify)
      : root_(normalized(folder)), notify_(std::move(notify)) {
    for (const auto& path : excluded) {
      fs::path top = normalized(path);
      if (!within(root_, top)) excluded_.push_back(std::move(top));
    }
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    rootWatch_ = inotify_ >= 0 ? ::inotify_add_watch(inotify_, root_.c_str(), rootMask) : -1;
    if (inotify_ < 0 || wake_ < 0 || rootWatch_ < 0) {
      int error = errno;
      closeDescriptors();
      throw FileEventStreamError(FileEventStreamError::Stage::create,
                                 "could not watch " + root_.string() + ": " + std::strerror(error));
    }
    watches_[rootWatch_] = root_;
    addSubfolders(root_);
    try {
      reader_ = std::thread([this] { run(); });
    } catch (const std::exception& e) {
      closeDescriptors();
      throw FileEventStreamError(FileEventStreamError::Stage::start, e.what());
    }
  }

  ~InotifyStream() override {
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {}
    reader_.join();
    closeDescriptors();
  }

private:
  void closeDescriptors() {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
    inotify_ = wake_ = -1;
  }

  bool isExcluded(const fs::path& path) const {
    for (const auto& top : excluded_) {
      if (within(path, top)) return true;
    }
    return false;
  }

  // Watches a folder and every folder below it. Folders that cannot be watched (gone
  // already, out of watches) are passed over; their parent's events still arrive.
  void addTree(const fs::path& folder) {
    if (isExcluded(folder)) return;
    int wd = ::inotify_add_watch(inotify_, folder.c_str(), watchMask);
    if (wd < 0) return;
    watches_[wd] = folder;
    addSubfolders(folder);
  }

  void addSubfolders(const fs::path& top) {
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
      fs::path folder = std::move(pending.back());
      pending.pop_back();
      DIR* dir = ::opendir(folder.c_str());
      if (!dir) continue;
      while (dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        fs::path child = folder / d->d_name;
        bool folderChild = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) folderChild = isFolder(child, false);
        if (!folderChild || isExcluded(child)) continue;
        int wd = ::inotify_add_watch(inotify_, child.c_str(), watchMask);
        if (wd < 0) continue;
        watches_[wd] = child;
        pending.push_back(std::move(child));
      }
      ::closedir(dir);
    }
  }

  // A folder moved out of the tree keeps its watch; drop it and everything below.
  void removeTree(const fs::path& folder) {
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (within(it->second, folder)) {
        ::inotify_rm_watch(inotify_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The folder was deleted or moved: watches that followed a moved folder would report
  // on a folder that is no longer at our path, so all of them go.
  void dropAllWatches() {
    for (const auto& [wd, path] : watches_) ::inotify_rm_watch(inotify_, wd);
    watches_.clear();
    rootWatch_ = -1;
  }

  void dropAncestorWatch() {
    if (ancestorWatch_ >= 0) ::inotify_rm_watch(inotify_, ancestorWatch_);
    ancestorWatch_ = -1;
  }

  // Watches the folder's tree again when a folder is at its path; otherwise watches the
  // nearest existing folder above for the next part of the path. True when watched again.
  bool rewatchRoot() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path ancestor = root_;
      while (!isFolder(ancestor, true) && ancestor.has_relative_path()) ancestor = ancestor.parent_path();
      if (ancestor == root_) {
        int wd = ::inotify_add_watch(inotify_, root_.c_str(), rootMask);
        if (wd < 0) {
          if (errno == ENOENT || errno == ENOTDIR) continue; // gone again
          return false;
        }
        dropAncestorWatch();
        rootWatch_ = wd;
        watches_[wd] = root_;
        addSubfolders(root_);
        return true;
      }
      int wd = ::inotify_add_watch(inotify_, ancestor.c_str(), ancestorMask);
      if (wd < 0) continue;
      if (wd != ancestorWatch_) dropAncestorWatch();
      ancestorWatch_ = wd;
      nextPart_ = *root_.lexically_relative(ancestor).begin();
      // The next part may have appeared before the watch was in place.
      fs::path next = ancestor / nextPart_;
      if (!isFolder(next, true)) return false;
    }
    return false;
  }

  bool handleAncestorEvent(const inotify_event& event) {
    bool ancestorGone = event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
    if (!ancestorGone && (!(event.mask & IN_ISDIR) || event.len == 0 || nextPart_ != event.name)) return false;
    if (event.mask & IN_IGNORED) ancestorWatch_ = -1;
    return rewatchRoot();
  }

  // Whether the event is a change in the tree at our path.
  bool handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost, the folder's own among them perhaps: start over.
      dropAllWatches();
      rewatchRoot();
      return true;
    }
    if (event.wd == ancestorWatch_) return handleAncestorEvent(event);
    if (event.wd == rootWatch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
      dropAllWatches();
      rewatchRoot();
      return true;
    }
    auto parent = watches_.find(event.wd);
    if (parent == watches_.end()) return false;
    if (event.mask & IN_IGNORED) {
      watches_.erase(parent);
      return false;
    }
    if (event.len == 0) return true;
    fs::path child = parent->second / event.name;
    if (isExcluded(child)) return false;
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO))
        addTree(child);
      else if (event.mask & IN_MOVED_FROM)
        removeTree(child);
    }
    return true;
  }

  void run() {
    alignas(inotify_event) char buffer[16384];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      bool changed = false;
      for (;;) {
        ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          break;
        }
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (handle(*event)) changed = true;
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
      }
      if (changed) notify_();
    }
  }

  fs::path root_;
  std::vector<fs::path> excluded_;
  std::function<void()> notify_;
  int inotify_ = -1;
  int wake_ = -1;
  int rootWatch_ = -1;
  int ancestorWatch_ = -1;
  fs::path nextPart_; // the part of the folder's path the ancestor watch waits for
  std::unordered_map<int, fs::path> watches_;
  std::thread reader_;
};

} // namespace

std::unique_ptr<FileEventStream> InotifyFileEventStreams::start(const std::filesystem::path& folder,
                                                                const std::vector<std::filesystem::path>& excluded,
                                                                std::function<void()> notify) {
  return std::make_unique<InotifyStream>(folder, excluded, std::move(notify));
}

} // namespace ombrino
