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

class InotifyStream final : public FileEventStream {
public:
  InotifyStream(fs::path folder, std::function<void()> notify) : root_(std::move(folder)), notify_(std::move(notify)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int rootWatch = inotify_ >= 0 ? ::inotify_add_watch(inotify_, root_.c_str(), watchMask) : -1;
    if (inotify_ < 0 || wake_ < 0 || rootWatch < 0) {
      int error = errno;
      closeDescriptors();
      throw FileEventStreamError(FileEventStreamError::Stage::create,
                                 "could not watch " + root_.string() + ": " + std::strerror(error));
    }
    watches_[rootWatch] = root_;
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
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
    closeDescriptors();
  }

private:
  void closeDescriptors() {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
    inotify_ = wake_ = -1;
  }

  // Watches a folder and every folder below it. Folders that cannot be watched (gone
  // already, out of watches) are passed over; their parent's events still arrive.
  void addTree(const fs::path& folder) {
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
        bool isFolder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
          struct stat st {};
          isFolder = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder) continue;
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
    std::string prefix = folder.string() + "/";
    for (auto it = watches_.begin(); it != watches_.end();) {
      const std::string& path = it->second.native();
      if (path == folder.native() || path.starts_with(prefix)) {
        ::inotify_rm_watch(inotify_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      addTree(root_);
      return;
    }
    if (event.mask & IN_IGNORED) {
      watches_.erase(event.wd);
      return;
    }
    auto parent = watches_.find(event.wd);
    if (parent == watches_.end() || event.len == 0 || !(event.mask & IN_ISDIR)) return;
    fs::path child = parent->second / event.name;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) addTree(child);
    else if (event.mask & IN_MOVED_FROM) removeTree(child);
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
          handle(*event);
          changed = true;
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
      }
      if (changed) notify_();
    }
  }

  fs::path root_;
  std::function<void()> notify_;
  int inotify_ = -1;
  int wake_ = -1;
  std::unordered_map<int, fs::path> watches_;
  std::thread reader_;
};

} // namespace

std::unique_ptr<FileEventStream> InotifyFileEventStreams::start(const std::filesystem::path& folder,
                                                                std::function<void()> notify) {
  return std::make_unique<InotifyStream>(folder, std::move(notify));
}

} // namespace ombrino
