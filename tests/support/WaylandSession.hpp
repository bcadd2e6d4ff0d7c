#pragma once
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/SessionEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

// A headless sway desktop for one test, started by tests/support/wayland-session: a
// picture painted by swaybg, pipewire and the desktop portals (wlr, gtk) on a private
// session bus, screenshots granted (or refused) in the permission store. Must run as an
// unprivileged user (ctest starts Wayland tests through tests/support/unprivileged).
// While it lives, this process and the commands it runs (runCommand) talk to that desktop: WAYLAND_DISPLAY (absolute),
// SWAYSOCK, DBUS_SESSION_BUS_ADDRESS and XDG_CURRENT_DESKTOP point at it, DISPLAY is unset.
class WaylandSession {
public:
  // permission: grant, deny, or none (nothing stored). swayConfig: more sway configuration
  // (key bindings, say).
  explicit WaylandSession(const std::string& permission = "grant", const std::string& swayConfig = "");
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // What is missing to run one here (a program, or root without setpriv), else nothing.
  static std::optional<std::string> unavailable();

  // The picture swaybg paints, one pixel per logical point, centred on every output.
  static constexpr int pictureWidth = 1280, pictureHeight = 800;
  const RgbImage& picture() const { return picture_; }
  const TempDir& dir() const { return dir_; }

  // swaymsg with the arguments given; throws when it fails.
  void sway(const std::string& arguments) const;
  // The pixels grim takes of a rectangle in the compositor's layout (logical points).
  RgbImage grim(int x, int y, int width, int height) const;
  // Drags with the first pointer button from one point of HEADLESS-1 to another (its
  // pixels), in small steps. The headless seat has no pointer of its own: the first drag
  // starts wayvnc, whose virtual pointer this drives over its RFB socket. The pointer is
  // left in the output's bottom-right corner; with hold, the button stays down at the end
  // point until release().
  void drag(int fromX, int fromY, int toX, int toY, bool hold = false);
  void release();
  // Presses the keys (X keysyms) in order and releases them in reverse, at once, as one
  // chord. wayvnc's virtual keyboard sets its keymap once, when it starts, so a press
  // costs what a real keyboard's does; the first call starts it.
  void pressKeys(const std::vector<uint32_t>& keysyms);
  // The windows of that title in sway's tree (its nodes, as swaymsg gives them).
  std::vector<nlohmann::json> windowsTitled(const std::string& title) const;

private:
  void connectVnc();

  TempDir dir_;
  RgbImage picture_;
  int pid_ = -1;
  int input_ = -1; // the session ends when this closes
  int vncPid_ = -1, vnc_ = -1;
  int heldX_ = 0, heldY_ = 0;
  SessionEnvironment environment_; // put back once the destructor has ended the session
};

} // namespace ombrino::test
