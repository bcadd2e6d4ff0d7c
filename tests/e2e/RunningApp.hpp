#pragma once
// The real `ombrino` tray app with HOME, XDG_* and TMPDIR in a temporary folder and a stored
// region, so that subcommands and key presses reach it as they would a user's: on a private
// Xvfb and a private session bus, or on the Wayland desktop (and its bus) of a
// WaylandSession that lives. Everything the test starts while it lives uses that bus,
// never the user's.
#include "core/capture/CaptureRegion.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

struct CommandResult {
  int exitCode = -1;
  std::string out, err;
};

class RunningApp {
public:
  // transport: "oneDrive" or "airDrop". The OneDrive product folder of a discovered sync
  // root is made and returned by oneDriveFolder().
  explicit RunningApp(const std::string& transport = "oneDrive");
  ~RunningApp();

  const std::filesystem::path& oneDriveFolder() const { return oneDrive_; }
  const TempDir& dir() const { return dir_; }
  // Stores the capture region the app starts with (the constructor stores 400 x 300 points
  // on the first display).
  void storeRegion(const CaptureRegion& region) const;

  // Starts the app and waits until it answers on the bus with its spool session loaded.
  void start();
  // Starts the app without waiting for anything.
  void launch();
  void stop();

  CommandResult ombrino(const std::vector<std::string>& arguments) const;
  nlohmann::json status() const;               // `ombrino status --json`
  std::filesystem::path sessionFolder() const; // the open session's spool folder
  // The reviewer's copy of a sent PDF, with ink on one page (from 1), arriving whole beside
  // it as a sync client renames it into place; returns its path.
  std::filesystem::path returnMarkedCopy(const std::filesystem::path& sent, int page) const;
  // Whether the app lists that file, and only it, among the commented returns.
  bool hasOnlyCommentedReturn(const std::filesystem::path& file) const;

  std::string appLog() const;

private:
  std::optional<SessionBus> bus_; // none on a Wayland desktop, which brings its own
  TempDir dir_;
  std::optional<XvfbServer> display_; // none on a Wayland desktop
  std::filesystem::path oneDrive_;
  int pid_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// The files in a folder whose names start and end so, in name order.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& prefix,
                                           const std::string& suffix);

} // namespace ombrino::test
