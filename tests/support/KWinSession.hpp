#pragma once
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/SessionEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

// A headless KWin for one test, started by tests/support/kwin-session with KDE's portal on
// a private session bus; the built ombrino-app and the test helpers in
// tests/support/kwin (real keys and pointer moves, KWin's own screenshots, a full-screen
// picture) are named in desktop entries as KWin requires. Must run as an unprivileged
// user. While it lives, this process and the commands it runs talk to that desktop:
// WAYLAND_DISPLAY (absolute), DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP and
// XDG_SESSION_TYPE point at it, DISPLAY is unset.
class KWinSession {
public:
  KWinSession();
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  // What is missing to run one here, else nothing.
  static std::optional<std::string> unavailable();

  // The virtual output's size, and the picture showPicture() fills it with.
  static constexpr int width = 1280, height = 800;
  const RgbImage& picture() const { return picture_; }
  const TempDir& dir() const { return dir_; }

  // Shows picture() in a frameless full-screen window and waits until KWin shows it.
  void showPicture();
  // KWin's own pixels of a rectangle of its layout, with the pointer or without.
  RgbImage screenshot(int x, int y, int width, int height, bool withPointer = false) const;
  // Keys pressed in order and released in reverse ("alt+shift+2"), as a keyboard would.
  void press(const std::string& keys) const;
  // Moves the pointer, which KWin then shows until the session ends.
  void movePointer(int x, int y);
  // Whether a window of that title is open (KWin's window runner finds it).
  bool hasWindow(const std::string& title) const;

private:
  TempDir dir_;
  RgbImage picture_;
  int pid_ = -1, input_ = -1; // the session ends when input_ closes
  int picturePid_ = -1;
  int pointerPid_ = -1, pointerInput_ = -1; // the pointing device lives while its input is open
  SessionEnvironment environment_;          // put back once the destructor has ended the session
};

} // namespace ombrino::test
