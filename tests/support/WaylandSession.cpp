#include "tests/support/WaylandSession.hpp"

#include "core/capture/PngEncoder.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {
namespace fs = std::filesystem;

namespace {

fs::path sourceDirectory() {
  const char* dir = std::getenv("OMBRINO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

bool onPath(const std::string& program) { return runCommand("command -v '" + program + "' > /dev/null 2>&1") == 0; }

} // namespace

std::optional<std::string> WaylandSession::unavailable() {
  if (::geteuid() == 0) return "root (sway refuses it; run through tests/support/unprivileged)";
  for (const char* program : {"sway", "swaybg", "swaymsg", "grim", "pipewire", "dbus-run-session", "dbus-send",
                              "dbus-update-activation-environment", "/usr/libexec/xdg-desktop-portal",
                              "/usr/libexec/xdg-desktop-portal-wlr", "/usr/libexec/xdg-desktop-portal-gtk"})
    if (!onPath(program)) return std::string(program);
  return std::nullopt;
}

WaylandSession::WaylandSession(const std::string& permission, const std::string& swayConfig)
    : picture_(testPattern(pictureWidth, pictureHeight)) {
  writeFile(dir_ / "picture.png", encodePng(picture_));
  writeFile(dir_ / "sway.extra", swayConfig + "\n");

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string script = (sourceDirectory() / "tests/support/wayland-session").string();
  const std::string log = (dir_ / "session.log").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
      ::dup2(fileno(out), 1);
      ::dup2(fileno(out), 2);
    }
    ::setpgid(0, 0);
    ::execl(script.c_str(), script.c_str(), dir_.path().c_str(), (dir_ / "picture.png").c_str(), permission.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  input_ = fds[1];

  const auto env = dir_ / "session.env";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a loaded machine
  while (!fs::exists(env)) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > end) {
      pid_ = -1;
      std::string why = readFile(log);
      if (fs::exists(dir_ / "sway.log")) why += readFile(dir_ / "sway.log");
      throw std::runtime_error("the Wayland session did not start:\n" + why);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::ifstream in(env);
  std::string line;
  std::string runtime, display;
  for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                           "XDG_SESSION_TYPE", "DISPLAY"}) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "XDG_RUNTIME_DIR") runtime = value;
    if (name == "WAYLAND_DISPLAY") display = value;
    if (name == "SWAYSOCK" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_CURRENT_DESKTOP" ||
        name == "XDG_SESSION_TYPE")
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Absolute, so that a client with a runtime folder of its own still finds the compositor.
  ::setenv("WAYLAND_DISPLAY", (fs::path(runtime) / display).c_str(), 1);
  ::unsetenv("DISPLAY");
}

WaylandSession::~WaylandSession() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void WaylandSession::sway(const std::string& arguments) const {
  if (runCommand("swaymsg " + arguments + " > /dev/null") != 0)
    throw std::runtime_error("swaymsg " + arguments + " failed");
}

RgbImage WaylandSession::grim(int x, int y, int width, int height) const {
  const auto file = dir_ / "grim.png";
  const std::string geometry =
      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  if (runCommand("grim -g '" + geometry + "' '" + file.string() + "'") != 0)
    throw std::runtime_error("grim " + geometry + " failed");
  return decodePng(readFile(file));
}

} // namespace ombrino::test
