/*
 * Starts a headless GNOME session for tests. The constructor writes a test-pattern background and
 * starts the gnome-session script. It then waits for the script to write its environment to
 * session.env and takes over the session's bus and desktop variables. The destructor sends SIGTERM
 * and waits up to 15 s for the script to end. storeScreenshotPermission edits the portal's
 * permission store over that session bus.
 */
#include "tests/support/GnomeSession.hpp"

#include "core/capture/PngEncoder.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {
namespace fs = std::filesystem;

std::optional<std::string> GnomeSession::unavailable() {
  // Root is checked before any program. Each program is then looked up through the shell, and the
  // first one missing is the one reported.
  if (::geteuid() == 0) return "root (run through tests/support/unprivileged)";
  for (const char* program :
       {"gnome-shell", "gsettings", "dbus-daemon", "dbus-send", "setpriv", "/usr/libexec/xdg-desktop-portal",
        "/usr/libexec/xdg-desktop-portal-gnome", "/usr/libexec/gsd-media-keys"})
    if (runCommand("command -v '" + std::string(program) + "' > /dev/null 2>&1") != 0) return std::string(program);
  return std::nullopt;
}

GnomeSession::GnomeSession() : picture_(testPattern(width, height)) {
  writeFile(dir_ / "background.png", encodePng(picture_));
  const auto log = dir_ / "session.log";
  // The session's variables, written once it has started; it lasts until it is told to end.
  const std::string inside = "env > \"$0/session.env.tmp\" && mv \"$0/session.env.tmp\" \"$0/session.env\" && "
                             "exec sleep infinity";
  pid_ = startSessionScript({(sourceTree() / "tests/support/gnome-session").string(), dir_.path().string(), "sh", "-c",
                             inside, dir_.path().string()},
                            log, /*holdInput=*/false)
             .pid;

  const auto env = dir_ / "session.env";
  awaitListing(pid_, env, std::chrono::seconds(90) /* a loaded machine */, "GNOME", {log, dir_ / "shell.log"});

  // Only these four variables are taken over from the session.
  environment_.take(env,
                    {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"});
}

GnomeSession::~GnomeSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    endWithin(pid_, std::chrono::seconds(15));
  }
}

void GnomeSession::storeScreenshotPermission(std::optional<bool> allowed) const {
  const std::string store = "dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore "
                            "/org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.";
  // A present value stores "yes" or "no" under the screenshot entry; nullopt deletes the entry
  // instead.
  const std::string command =
      allowed ? store + "SetPermission string:screenshot boolean:true string:screenshot string: array:string:" +
                    (*allowed ? "yes" : "no")
              : store + "DeletePermission string:screenshot string:screenshot string:";
  // Deleting what is not there fails; that is the state asked for.
  if (runCommand(command + " > /dev/null 2>&1") != 0 && allowed)
    throw std::runtime_error("the permission store did not take the answer");
}

} // namespace ombrino::test
