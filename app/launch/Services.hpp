#pragma once
#include "core/base/StorageRootLock.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QApplication;
class QCoreApplication;

namespace ombrino {

class JsonDefaultsStore;
class HotkeyService;
class LinuxFileSystem;
class MonitorDisplays;
class ScreenGrabber;
class XcbConnection;
class XcbDisplayServices;

// Another process holds the storage root's lock: a running Ombrino owns the root.
struct StorageRootInUse : std::runtime_error {
  explicit StorageRootInUse(const std::filesystem::path& root);
};

// The storage root is not this user's own (another user's folder, a shared one): the
// captures it would hold could be read by others, so nothing is written there.
struct StorageRootNotOurs : std::runtime_error {
  StorageRootNotOurs(const std::filesystem::path& root, const std::string& why);
};

// The one place that builds the process's services, for the tray app and for every
// subcommand. Each piece is made on first use and kept until the end, so a subcommand that
// needs no display never connects to X, and nothing is built twice. Main thread only.
// The display session picks the adapters once: Wayland's (compositor outputs, desktop
// portal) when WAYLAND_DISPLAY is set, X11's otherwise; they are never mixed.
//
// Logging stays the process-wide stderr sink of the Log port.
class Services {
public:
  // root: another storage root (--root), used as given but made absolute. qtArguments:
  // the program's arguments for Qt (the tray app); subcommands give Qt none of theirs.
  explicit Services(std::optional<std::filesystem::path> root = {}, std::vector<std::string> qtArguments = {});
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  LinuxFileSystem& fileSystem();
  JsonDefaultsStore& defaults();

  // The storage root: --root made absolute, else the standard one. Not created.
  const std::filesystem::path& root();
  // The five folders on root() with the stored folder and transport choices
  // (TransportSettings::resolvedAppSupportPaths), all created on first use. Throws the
  // platform's FileSystemError when a folder cannot be created.
  const AppSupportPaths& paths();
  // Claims root() for this process until the lock is destroyed; creates the root first
  // (a new root is private to the user). Writers take it before they touch anything else in
  // the root. A brief holder (one command) is waited for, up to lockWait, saying so on
  // stderr; whileWaiting runs between attempts. Throws StorageRootInUse when a lasting
  // holder owns the root or the wait ran out, and the file-system or storage error otherwise.
  static constexpr std::chrono::seconds lockWait{30};
  StorageRootLock lockStorageRoot(StorageRootLock::Hold hold, const std::function<void()>& whileWaiting = {});

  // Qt without a display (event loop, network).
  QCoreApplication& coreApplication();
  // Qt Widgets on the session's display server. Call before displays() when both are needed.
  QApplication& widgetsApplication();
  // The X server named by $DISPLAY; throws std::runtime_error when none answers.
  const std::shared_ptr<XcbConnection>& xConnection();
  // Frames, ids and scales of the session's displays. On X, Qt is started first when it
  // decides the scales; on Wayland the compositor tells them.
  MonitorDisplays& displays();
  // The session's screenshot service: X's pixels, the compositor's own (wlr-screencopy) where it
  // offers them, else the desktop portal's; chosen once.
  const std::shared_ptr<ScreenGrabber>& grabber();
  // A new global hot-key service of the session (key grabs on Qt's X connection, or the
  // desktop's global-shortcuts portal); null when the session offers none. Needs Qt.
  std::shared_ptr<HotkeyService> makeHotkeyService();

private:
  // Makes the root and makes it private; throws StorageRootNotOurs when it is not ours.
  void claimRoot();
  // Qt on the session's display: on X the same server as our own connection, which must
  // answer first, since Qt aborts the process when it cannot connect.
  void startGuiApplication(bool widgets);
  XcbDisplayServices& xDisplays();

  const bool wayland_;
  std::unique_ptr<LinuxFileSystem> fileSystem_;
  std::unique_ptr<JsonDefaultsStore> defaults_;
  std::optional<std::filesystem::path> root_;
  std::optional<AppSupportPaths> paths_;
  std::shared_ptr<XcbConnection> connection_;
  // Qt keeps references to argc and argv for the application's life.
  std::vector<std::string> qtArguments_;
  std::vector<char*> qtArgv_;
  int qtArgc_ = 0;
  std::unique_ptr<QCoreApplication> application_;
  std::unique_ptr<MonitorDisplays> displays_;
  XcbDisplayServices* xDisplays_ = nullptr; // displays_ on X
  std::shared_ptr<ScreenGrabber> grabber_;
};

} // namespace ombrino
