// The tray icon as a StatusNotifierItem, the way KDE and GNOME's AppIndicator show it: the
// real app under a real host and watcher (gtk-sni-tray-standalone) on a private Xvfb and
// bus. The host says where it was clicked, not where the icon is, so the panel opens at
// the pointer, and a second activation closes it.
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino {
namespace {

using test::commandOutput;
using test::eventually;

// gtk-sni-tray-standalone with its own watcher, along the top edge.
class SniTray {
public:
  SniTray() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1), ::dup2(quiet, 2);
      ::setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus to start on a loaded machine
      ::execlp("gtk-sni-tray-standalone", "gtk-sni-tray-standalone", "--watcher", "--top", "--end", "-s", "24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~SniTray() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

private:
  pid_t pid_ = -1;
};

std::string watcherProperty(const std::string& name) {
  return commandOutput("dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
                       "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:" +
                       name + " 2>/dev/null");
}

// The bus name of the one registered item, or empty.
std::string registeredItem() {
  const auto reply = watcherProperty("RegisteredStatusNotifierItems");
  const auto at = reply.find("string \"");
  if (at == std::string::npos) return {};
  const auto start = at + 8;
  return reply.substr(start, reply.find('"', start) - start);
}

// The geometry of the visible panel ("Ombrino", 320 wide), or empty.
std::string visiblePanel() {
  const std::string search = "xdotool search --onlyvisible --name '^Ombrino$'";
  if (commandOutput(search + " 2>/dev/null").empty()) return {};
  return commandOutput(search + " getwindowgeometry");
}

TEST(StatusNotifierTray, TheIconRegistersAndAnActivationTogglesThePanelAtThePointer) {
  test::RunningApp app;
  SniTray tray;
  ASSERT_TRUE(
      eventually([] { return watcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos; },
                 std::chrono::seconds(30)))
      << "the host did not register";
  app.start();
  std::string item;
  ASSERT_TRUE(eventually(
      [&] {
        item = registeredItem();
        return !item.empty();
      },
      std::chrono::seconds(10)))
      << app.appLog();
  EXPECT_NE(commandOutput("dbus-send --session --print-reply --dest=" + item +
                          " /StatusNotifierItem org.freedesktop.DBus.Properties.Get "
                          "string:org.kde.StatusNotifierItem string:ToolTip"),
            "");

  EXPECT_EQ(test::runCommand("xdotool mousemove 700 12"), 0);
  const std::string activate = "dbus-send --session --print-reply --dest=" + item +
                               " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:700 int32:12 >/dev/null";
  ASSERT_EQ(test::runCommand(activate), 0);
  std::string panel;
  ASSERT_TRUE(eventually(
      [&] {
        panel = visiblePanel();
        return !panel.empty();
      },
      std::chrono::seconds(5)));
  EXPECT_NE(panel.find("Geometry: 320x"), std::string::npos) << panel;
  // Its right edge at the pointer, below it.
  EXPECT_NE(panel.find("Position: 381,17"), std::string::npos) << panel;

  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(test::runCommand(activate), 0);
  EXPECT_TRUE(eventually([] { return visiblePanel().empty(); }, std::chrono::seconds(5)));
}

} // namespace
} // namespace ombrino
