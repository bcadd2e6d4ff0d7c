/*
 * Runs a KWin Wayland session for tests, using helper programs from the build tree. The
 * constructor gives two of the helpers hidden desktop entries so KWin grants them fake input and
 * screenshots. It then starts the kwin-session script with its standard input held open and waits
 * for session.env. Screenshots, key presses, pointer moves and window queries each run a helper or
 * dbus-send through the shell. showPicture and movePointer fork long-lived helpers, which the
 * destructor ends and reaps before closing the session's input and waiting for it to finish.
 */
#include "tests/support/KWinSession.hpp"

#include "core/capture/PngEncoder.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {
namespace fs = std::filesystem;

namespace {

// Helpers are taken from the build directory, not the source tree.
fs::path tool(const std::string& name) { return buildDirectory() / "tests/support/kwin" / name; }

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A helper's own hidden desktop entry: KWin grants it the interfaces listed there.
void writeEntry(const fs::path& applications, const std::string& name, const std::string& interfaces) {
  // For example, name "kwin-screenshot" gives ombrino-test-kwin-screenshot.desktop, whose Exec
  // line is the helper's canonical path.
  writeFile(applications / ("ombrino-test-" + name + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + name +
                                                                      "\nExec=" + fs::canonical(tool(name)).string() +
                                                                      "\nNoDisplay=true\n" + interfaces + "\n");
}

} // namespace

std::optional<std::string> KWinSession::unavailable() {
  if (::geteuid() == 0) return "root (run through tests/support/unprivileged)";
  for (const char* program :
       {"kwin_wayland", "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "dbus-run-session", "dbus-send"})
    if (runCommand(std::string("command -v '") + program + "' >/dev/null 2>&1") != 0) return std::string(program);
  // kwin-pattern-window gets no desktop entry, but it must still be built.
  for (const char* name : {"kwin-fake-input", "kwin-screenshot", "kwin-pattern-window"})
    if (!fs::exists(tool(name))) return tool(name).string();
  return std::nullopt;
}

KWinSession::KWinSession() : picture_(testPattern(width, height)) {
  const auto applications = dir_ / "home/.local/share/applications";
  fs::create_directories(applications);
  writeEntry(applications, "kwin-fake-input", "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input");
  writeEntry(applications, "kwin-screenshot", "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2");
  writeFile(dir_ / "picture.png", encodePng(picture_));

  // cat reads standard input until it closes, so the session lasts as long as input_ stays open.
  // As with session.env, the .part rename makes the file appear only when it is complete.
  const std::string hold = "env >\"$0/session.env.part\" && mv \"$0/session.env.part\" \"$0/session.env\" && "
                           "exec cat >/dev/null";
  const auto log = dir_ / "session.log";
  const auto started =
      startSessionScript({(sourceTree() / "tests/support/kwin-session").string(), dir_.path().string(),
                          ombrinoExecutable().parent_path().string(), "bash", "-c", hold, dir_.path().string()},
                         log, /*holdInput=*/true);
  pid_ = started.pid;
  input_ = started.input;

  const auto env = dir_ / "session.env";
  awaitListing(pid_, env, std::chrono::seconds(60) /* a loaded machine */, "KWin", {log, dir_ / "kwin.log"});
  environment_.take(env, {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"});
}

KWinSession::~KWinSession() {
  // Closing the pointer helper's stdin lets it exit before it is reaped; the picture window is
  // stopped with SIGTERM instead.
  if (pointerInput_ >= 0) ::close(pointerInput_);
  if (pointerPid_ > 0) ::waitpid(pointerPid_, nullptr, 0);
  if (picturePid_ > 0) {
    ::kill(picturePid_, SIGTERM);
    ::waitpid(picturePid_, nullptr, 0);
  }
  // Closing input_ ends the cat that holds the session, and endWithin then waits up to 10 s for it
  // to finish.
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) endWithin(pid_, std::chrono::seconds(10));
}

void KWinSession::showPicture() {
  const std::string program = tool("kwin-pattern-window").string(), picture = (dir_ / "picture.png").string(),
                    log = (dir_ / "pattern-window.log").string();
  picturePid_ = ::fork();
  if (picturePid_ == 0) {
    // In the child, stdout and stderr go to the log and Qt is forced onto Wayland; exit code 127
    // reports a failed exec.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::execl(program.c_str(), program.c_str(), picture.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 100 ms for up to 30 s until a full-screen screenshot matches the pattern pixel for
  // pixel, so it returns only once the window covers the screen.
  while (screenshot(0, 0, width, height).rgb != picture_.rgb) {
    if (std::chrono::steady_clock::now() > end)
      throw std::runtime_error("KWin does not show the picture:\n" + readFile(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

RgbImage KWinSession::screenshot(int x, int y, int w, int h, bool withPointer) const {
  const auto file = dir_ / "screenshot.png";
  // For example, screenshot(0, 0, 10, 5) passes "0 0 10 5" and the quoted file, with --pointer
  // inserted only when withPointer is set. Every call overwrites the same screenshot.png.
  const std::string command = quoted(tool("kwin-screenshot")) + (withPointer ? " --pointer " : " ") +
                              std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                              std::to_string(h) + " " + quoted(file);
  if (runCommand(command) != 0) throw std::runtime_error(command + " failed");
  return decodePng(readFile(file));
}

void KWinSession::press(const std::string& keys) const {
  if (runCommand(quoted(tool("kwin-fake-input")) + " keys " + keys) != 0)
    throw std::runtime_error("pressing " + keys + " failed");
}

void KWinSession::movePointer(int x, int y) {
  // Only one pointer helper lives at a time: the previous one is ended by closing its stdin and is
  // then reaped.
  if (pointerInput_ >= 0) {
    ::close(pointerInput_);
    ::waitpid(pointerPid_, nullptr, 0);
  }
  int input[2], output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe failed");
  const std::string program = tool("kwin-fake-input").string(), xs = std::to_string(x), ys = std::to_string(y);
  pointerPid_ = ::fork();
  if (pointerPid_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    // The child keeps only the copies on descriptors 0 and 1. The parent keeps the write end of
    // input, which keeps the helper running until it is closed.
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
    ::execl(program.c_str(), program.c_str(), "move", xs.c_str(), ys.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  pointerInput_ = input[1];
  char said[8] = {};
  // One read of at most 7 bytes must be exactly "moved\n"; anything else, or end of file, throws,
  // and the helper is left running.
  const auto got = ::read(output[0], said, sizeof said - 1);
  ::close(output[0]);
  if (got <= 0 || std::string(said) != "moved\n") throw std::runtime_error("moving the pointer failed");
}

bool KWinSession::hasWindow(const std::string& title) const {
  // Asks KWin's window runner for matches and greps the reply for the title; the result is true
  // only when grep finds it.
  return runCommand("dbus-send --session --print-reply --dest=org.kde.KWin /WindowsRunner org.kde.krunner1.Match "
                    "string:'" +
                    title + "' | grep -qF '" + title + "'") == 0;
}

} // namespace ombrino::test
