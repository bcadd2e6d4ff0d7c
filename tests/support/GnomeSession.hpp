#pragma once
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/SessionEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

// A headless GNOME Shell started by tests/support/gnome-session, a test pattern as its
// background, with GNOME's portal on a private session bus. Must run as an unprivileged
// user (ctest starts it through tests/support/unprivileged). While it lives, this process
// and the commands it runs talk to it: WAYLAND_DISPLAY (absolute), the session and system
// bus addresses and XDG_CURRENT_DESKTOP point at it, DISPLAY is unset. It starts in about
// 10 s: a test program keeps one for all its cases.
class GnomeSession {
public:
  GnomeSession();
  ~GnomeSession();
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;

  // What is missing to run one here (a program, or root), else nothing.
  static std::optional<std::string> unavailable();

  // The background, one pixel per point of the 1280 x 800 monitor. GNOME's top bar covers
  // the rows above topBarHeight; nothing else covers it, and no pointer shows.
  static constexpr int width = 1280, height = 800, topBarHeight = 32;
  const RgbImage& picture() const { return picture_; }
  const TempDir& dir() const { return dir_; }
  // The desktop's home, where GNOME's portal writes its screenshots.
  std::filesystem::path home() const { return dir_ / "home"; }

  // Stores the answer to GNOME's question about screenshots for unsandboxed programs, or
  // removes it (nothing: GNOME asks on the next screenshot).
  void storeScreenshotPermission(std::optional<bool> allowed) const;

private:
  TempDir dir_;
  RgbImage picture_;
  int pid_ = -1;
  SessionEnvironment environment_; // put back once the destructor has ended the session
};

} // namespace ombrino::test
