/*
 * Builds each platform service on its first request and keeps it for the lifetime of this object.
 * Whether the session is Wayland is read once, at construction, and decides the display services,
 * the screen grabber, the hotkey service and Qt's platform plugin. Qt's argc and argv point into
 * qtArguments_, which must therefore stay unchanged after construction. The storage paths and the
 * storage lock both pass through claimRoot first, which makes the root folder and refuses one that
 * is not this user's.
 */
#include "app/launch/Services.hpp"

#include "app/entry/UnitScaleDisplays.hpp"
#include "app/launch/PrivateFolder.hpp"
#include "core/base/ApplicationIdentifier.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "platform/linux/DisplaySession.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "platform/linux/qt/QtHotkeyService.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/wayland/KWinScreenGrabber.hpp"
#include "platform/linux/wayland/PortalHotkeyService.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"
#include "platform/linux/wayland/ScreencopyScreenGrabber.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "platform/linux/x11/XcbScreenGrabber.hpp"

#include <QApplication>

#include <iostream>
#include <thread>
#include <utility>

namespace ombrino {

StorageRootInUse::StorageRootInUse(const std::filesystem::path& root)
    : std::runtime_error("another Ombrino is running and owns the storage folder " + root.string() +
                         "; quit it first") {}

StorageRootNotOurs::StorageRootNotOurs(const std::filesystem::path& root, const std::string& why)
    : std::runtime_error("the storage folder " + root.string() + " is not this user's own: " + why +
                         "; choose another with --root") {}

Services::Services(std::optional<std::filesystem::path> root, std::vector<std::string> qtArguments)
    : wayland_(isWaylandSession()), qtArguments_(std::move(qtArguments)) {
  // Made absolute at once, so a later change of working folder does not move the root.
  if (root) root_ = std::filesystem::absolute(*root);
  // Qt reads the first argument as the program name.
  if (qtArguments_.empty()) qtArguments_.emplace_back("ombrino");
  // argv points into the strings' own buffers; Qt keeps these pointers and the argc member for as
  // long as the application lives.
  for (auto& argument : qtArguments_) qtArgv_.push_back(argument.data());
  // argv ends with a null entry by convention; argc does not count it.
  qtArgv_.push_back(nullptr);
  qtArgc_ = int(qtArguments_.size());
}

Services::~Services() = default;

LinuxFileSystem& Services::fileSystem() {
  if (!fileSystem_) fileSystem_ = std::make_unique<LinuxFileSystem>();
  return *fileSystem_;
}

JsonDefaultsStore& Services::defaults() {
  if (!defaults_)
    defaults_ = std::make_unique<JsonDefaultsStore>(JsonDefaultsStore::standardFile(fileSystem().configFolder()));
  return *defaults_;
}

const std::filesystem::path& Services::root() {
  if (!root_) root_ = AppSupportPaths::standardRoot(fileSystem());
  return *root_;
}

void Services::claimRoot() {
  PrivateFolder::create(root());
  // The folder is created first so that claim finds it. If it could not be made, claim's stat
  // fails and returns nothing, leaving the error to the first real use of the folder.
  if (auto why = PrivateFolder::claim(root())) throw StorageRootNotOurs(root(), *why);
}

const AppSupportPaths& Services::paths() {
  if (!paths_) {
    claimRoot();
    paths_ = TransportSettings::resolvedAppSupportPaths(root(), defaults(), fileSystem());
  }
  return *paths_;
}

StorageRootLock Services::lockStorageRoot(StorageRootLock::Hold hold, const std::function<void()>& whileWaiting) {
  claimRoot();
  fileSystem().createFolder(root());
  using Clock = std::chrono::steady_clock;
  // Waiting stops at the deadline even when the other holder is not a lasting one.
  const auto deadline = Clock::now() + lockWait;
  bool told = false;
  int lastingSeen = 0;
  for (;;) {
    if (auto lock = StorageRootLock::tryAcquire(root(), hold)) return std::move(*lock);
    // Believed on the second reading: a holder that has only just taken the lock may still
    // show what its predecessor wrote.
    const bool lasting = StorageRootLock::currentHold(root()) == StorageRootLock::Hold::lasting;
    // Counts consecutive "lasting" readings: two in a row end the wait, and any other reading
    // resets the count to 0.
    lastingSeen = lasting ? lastingSeen + 1 : 0;
    if (lastingSeen >= 2 || Clock::now() >= deadline) throw StorageRootInUse(root());
    // std::exchange makes the message print only once per call, and only while the holder is not a
    // lasting one.
    if (!lasting && !std::exchange(told, true))
      std::cerr << "ombrino: another ombrino command is using the storage folder " << root().string()
                << "; waiting for it to finish\n";
    if (whileWaiting) whileWaiting();
    // Polls for the lock every 50 ms until one of the exits above is reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

QCoreApplication& Services::coreApplication() {
  // A Qt application of any kind that already exists is returned as it is.
  if (!QCoreApplication::instance()) application_ = std::make_unique<QCoreApplication>(qtArgc_, qtArgv_.data());
  return *QCoreApplication::instance();
}

QApplication& Services::widgetsApplication() {
  if (!QCoreApplication::instance()) startGuiApplication(true);
  auto* widgets = qobject_cast<QApplication*>(QCoreApplication::instance());
  // An application started without widgets cannot be turned into one with widgets.
  if (!widgets) throw std::logic_error("Qt was started without widgets");
  return *widgets;
}

const std::shared_ptr<XcbConnection>& Services::xConnection() {
  if (!connection_) connection_ = connectToX();
  return connection_;
}

void Services::startGuiApplication(bool widgets) {
  if (!wayland_)
    xConnection();
  else if (!waylandCompositorAnswers())
    throw std::runtime_error("cannot connect to the Wayland compositor (is WAYLAND_DISPLAY right?)");
  // Qt must describe the same screens the pixels come from.
  qputenv("QT_QPA_PLATFORM", wayland_ ? "wayland" : "xcb");
  // The windows' application id: the desktop names and shows them as the menu entry (not
  // "ombrino-app", the executable's name).
  QGuiApplication::setDesktopFileName(QString::fromUtf8(applicationIdentifier.data(), applicationIdentifier.size()));
  // The widgets application is needed for the tray and the settings window; a plain GUI
  // application is enough for screen scales alone.
  if (widgets)
    application_ = std::make_unique<QApplication>(qtArgc_, qtArgv_.data());
  else
    application_ = std::make_unique<QGuiApplication>(qtArgc_, qtArgv_.data());
  QCoreApplication::setApplicationName("Ombrino");
}

MonitorDisplays& Services::displays() {
  if (wayland_) {
    if (!displays_) displays_ = std::make_unique<WaylandDisplayServices>();
    return *displays_;
  }
  return xDisplays();
}

XcbDisplayServices& Services::xDisplays() {
  if (!xDisplays_) {
    // A running Qt (the tray app) already knows the scales; otherwise start it only for them.
    auto displays = QCoreApplication::instance() ? nullptr : unitScaleDisplays(xConnection());
    if (!displays) {
      if (!QCoreApplication::instance()) startGuiApplication(false);
      displays = std::make_unique<XcbDisplayServices>(xConnection(), std::make_shared<QtScreenScale>());
    }
    // A typed pointer is kept next to the owning displays_, so this method can return the X11
    // class itself.
    xDisplays_ = displays.get();
    displays_ = std::move(displays);
  }
  return *xDisplays_;
}

const std::shared_ptr<ScreenGrabber>& Services::grabber() {
  if (!grabber_) {
    // On Wayland the order of preference is screencopy, then KWin, then the portal; X11 always
    // uses xcb.
    if (wayland_ && ScreencopyScreenGrabber::offered()) {
      grabber_ = std::make_shared<ScreencopyScreenGrabber>(displays());
    } else if (wayland_) {
      coreApplication(); // the portal is spoken through Qt D-Bus
      if (KWinScreenGrabber::offered())
        grabber_ = std::make_shared<KWinScreenGrabber>(displays());
      else
        grabber_ = std::make_shared<PortalScreenGrabber>(displays());
    } else {
      grabber_ = std::make_shared<XcbScreenGrabber>(xDisplays());
    }
  }
  return grabber_;
}

std::shared_ptr<HotkeyService> Services::makeHotkeyService() {
  // The hotkey service follows the same session choice as the display services.
  if (wayland_) return PortalHotkeyService::create();
  return QtHotkeyService::create();
}

} // namespace ombrino
