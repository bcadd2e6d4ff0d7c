/*
 * Drives a headless sway desktop for tests. The constructor writes the test picture and extra sway
 * configuration, starts the wayland-session script, waits for its env listing, and takes SWAYSOCK,
 * the bus address and the desktop variables from it. swaymsg and grim then run as shell commands
 * and find sway through those variables. Input goes through a wayvnc started on first use, to
 * which a minimal RFB client sends key and pointer events. drag and release share the held point
 * in heldX_ and heldY_. The destructor ends wayvnc first, then the session.
 */
#include "tests/support/WaylandSession.hpp"

#include "core/capture/PngEncoder.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {
namespace fs = std::filesystem;

namespace {

// `command -v` also accepts absolute paths, which is how the libexec portals are checked.
bool onPath(const std::string& program) { return runCommand("command -v '" + program + "' > /dev/null 2>&1") == 0; }

} // namespace

std::optional<std::string> WaylandSession::unavailable() {
  // Checked before the programs, so a root run reports that reason rather than a missing tool.
  if (::geteuid() == 0) return "root (sway refuses it; run through tests/support/unprivileged)";
  // Returns the first program not found, in list order.
  for (const char* program : {"sway", "swaybg", "swaymsg", "grim", "wayvnc", "pipewire", "dbus-run-session",
                              "dbus-send", "dbus-update-activation-environment", "/usr/libexec/xdg-desktop-portal",
                              "/usr/libexec/xdg-desktop-portal-wlr", "/usr/libexec/xdg-desktop-portal-gtk"})
    if (!onPath(program)) return std::string(program);
  return std::nullopt;
}

WaylandSession::WaylandSession(const std::string& permission, const std::string& swayConfig)
    : picture_(testPattern(pictureWidth, pictureHeight)) {
  // Written before the script starts, because its path is one of the script's arguments.
  writeFile(dir_ / "picture.png", encodePng(picture_));
  writeFile(dir_ / "sway.extra", swayConfig + "\n");

  const auto log = dir_ / "session.log";
  // holdInput keeps the script's standard input open through input_, which the destructor closes
  // to end the session.
  const auto started = startSessionScript({(sourceTree() / "tests/support/wayland-session").string(),
                                           dir_.path().string(), (dir_ / "picture.png").string(), permission},
                                          log, /*holdInput=*/true);
  pid_ = started.pid;
  input_ = started.input;

  const auto env = dir_ / "session.env";
  // On failure this throws with session.log and sway.log, and pid_ is already -1.
  awaitListing(pid_, env, std::chrono::seconds(60) /* a loaded machine */, "Wayland", {log, dir_ / "sway.log"});

  environment_.take(env, {"SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"});
}

WaylandSession::~WaylandSession() {
  // The VNC link and wayvnc go first; then closing input_ lets the script end, with 10 seconds
  // allowed before its group is killed.
  if (vnc_ >= 0) ::close(vnc_);
  if (vncPid_ > 0) {
    ::kill(vncPid_, SIGTERM);
    ::waitpid(vncPid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) endWithin(pid_, std::chrono::seconds(10));
}

std::vector<nlohmann::json> WaylandSession::windowsTitled(const std::string& title) const {
  std::vector<nlohmann::json> found;
  // std::function lets the lambda call itself. The walk descends through both "nodes" and
  // "floating_nodes" and keeps a copy of every node at any depth whose name equals the title.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
    // value() gives null for a missing name, and the is_string check skips non-string names, so
    // nameless containers never match.
    if (node.value("name", nlohmann::json()).is_string() && node["name"] == title) found.push_back(node);
    for (const char* children : {"nodes", "floating_nodes"})
      if (node.contains(children))
        for (const auto& child : node[children]) walk(child);
  };
  // -r prints raw JSON; parse throws if the output is not JSON.
  walk(nlohmann::json::parse(commandOutput("swaymsg -r -t get_tree")));
  return found;
}

void WaylandSession::sway(const std::string& arguments) const {
  // `arguments` go to the shell as written and the output is discarded; only the exit status
  // counts.
  if (runCommand("swaymsg " + arguments + " > /dev/null") != 0)
    throw std::runtime_error("swaymsg " + arguments + " failed");
}

RgbImage WaylandSession::grim(int x, int y, int width, int height) const {
  const auto file = dir_ / "grim.png";
  // x=10, y=20, width=300, height=200 give "10,20 300x200", grim's -g form.
  const std::string geometry =
      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  // Every call overwrites the same grim.png, so screenshots of one session must not overlap.
  if (runCommand("grim -g '" + geometry + "' '" + file.string() + "'") != 0)
    throw std::runtime_error("grim " + geometry + " failed");
  return decodePng(readFile(file));
}

namespace {

void sendAll(int fd, const void* data, size_t size) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short send also throws.
  if (::send(fd, data, size, MSG_NOSIGNAL) != ssize_t(size)) throw std::runtime_error("wayvnc closed its socket");
}

std::string receive(int fd, size_t size) {
  std::string bytes(size, '\0');
  // Loops until exactly `size` bytes arrive; end of stream or an error throws.
  for (size_t got = 0; got < size;) {
    const auto n = ::recv(fd, bytes.data() + got, size - got, 0);
    if (n <= 0) throw std::runtime_error("wayvnc closed its socket");
    got += size_t(n);
  }
  return bytes;
}

uint32_t bigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The bytes 00 00 01 02 give 258.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// An RFB 3.8 client with no authentication that only sends input events.
int connectToVnc(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    // -1 means no connection yet, which connectVnc retries; a protocol failure throws instead.
    return -1;
  }
  try {
    // RFB version handshake: the server's 12-byte version is checked, then echoed.
    if (receive(fd, 12) != "RFB 003.008\n") throw std::runtime_error("wayvnc speaks another RFB version");
    sendAll(fd, "RFB 003.008\n", 12);
    // One count byte, then that many security types; type 1 is None.
    const auto types = receive(fd, size_t(uint8_t(receive(fd, 1)[0])));
    if (types.find('\1') == std::string::npos) throw std::runtime_error("wayvnc asks for authentication");
    sendAll(fd, "\1", 1);
    // A four-byte big-endian SecurityResult, where 0 means accepted.
    if (bigEndian32(receive(fd, 4), 0) != 0) throw std::runtime_error("wayvnc refused the connection");
    sendAll(fd, "\1", 1); // shared
    // ServerInit is 24 fixed bytes with the name length at offset 20. The name is read and
    // dropped, so only input messages follow.
    const auto init = receive(fd, 24);
    receive(fd, bigEndian32(init, 20)); // the desktop's name
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

void pointerEvent(int fd, uint8_t buttons, int x, int y) {
  // RFB PointerEvent: type 5, the button mask (bit 0 is the left button), then x and y as
  // big-endian 16-bit values.
  const uint8_t event[6] = {5, buttons, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)};
  sendAll(fd, event, sizeof event);
  // The pause spaces consecutive pointer events.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void keyEvent(int fd, bool down, uint32_t keysym) {
  // RFB KeyEvent: type 4, the down flag, two padding bytes, then the keysym as big-endian 32 bits.
  const uint8_t event[8] = {
      4, uint8_t(down), 0, 0, uint8_t(keysym >> 24), uint8_t(keysym >> 16), uint8_t(keysym >> 8), uint8_t(keysym)};
  sendAll(fd, event, sizeof event);
}

} // namespace

void WaylandSession::connectVnc() {
  // wayvnc starts only once; later calls reuse vnc_.
  if (vnc_ < 0) {
    const auto socket = dir_ / "vnc.sock";
    const auto log = dir_ / "wayvnc.log";
    vncPid_ = ::fork();
    if (vncPid_ < 0) throw std::runtime_error("fork failed");
    if (vncPid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1); // its control socket
      ::setenv("HOME", (dir_ / "home").c_str(), 1);
      // The child's output goes to wayvnc.log, which is read into the error if the server fails to
      // start.
      FILE* out = std::fopen(log.c_str(), "w");
      if (out) {
        ::dup2(fileno(out), 1);
        ::dup2(fileno(out), 2);
      }
      ::execlp("wayvnc", "wayvnc", "--unix-socket", "--output=HEADLESS-1", socket.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Retries every 50 ms for up to 20 seconds and throws with the log if wayvnc exits first;
    // vncPid_ is already set, so the destructor still ends it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((vnc_ = connectToVnc(socket)) < 0) {
      if (::waitpid(vncPid_, nullptr, WNOHANG) == vncPid_ || std::chrono::steady_clock::now() > end)
        throw std::runtime_error("wayvnc did not start:\n" + readFile(log));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

void WaylandSession::pressKeys(const std::vector<uint32_t>& keysyms) {
  connectVnc();
  for (const auto keysym : keysyms) keyEvent(vnc_, true, keysym);
  // Releases in reverse order: {a, b, c} sends a, b, c down, then c, b, a up.
  for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym) keyEvent(vnc_, false, *keysym);
}

void WaylandSession::drag(int fromX, int fromY, int toX, int toY, bool hold) {
  connectVnc();
  pointerEvent(vnc_, 0, fromX, fromY);
  // A move without buttons, then a press at the start point, then ten steps. Integer division
  // lands exactly on the end point: from 0 to 15, step 1 gives 1 and step 10 gives 15.
  pointerEvent(vnc_, 1, fromX, fromY);
  constexpr int steps = 10;
  for (int i = 1; i <= steps; ++i)
    pointerEvent(vnc_, 1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
  // Kept for release(); with `hold` the left button stays down until release() is called.
  heldX_ = toX;
  heldY_ = toY;
  if (!hold) release();
}

void WaylandSession::release() {
  // Uses vnc_ without connectVnc, so it must follow a drag on this session.
  pointerEvent(vnc_, 0, heldX_, heldY_);
  // Out of the pictures: the desktop's screenshots show the pointer.
  pointerEvent(vnc_, 0, 1279, 799);
}

} // namespace ombrino::test
