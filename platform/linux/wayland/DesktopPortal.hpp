#pragma once
#include <QDBusConnection>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <string>

namespace ombrino::DesktopPortal {

// A private connection to the session bus, for one request on one thread (a portal answers
// to the sender that asked). By the address the session names now: the bus type would reuse
// the first address libdbus saw in this process.
class PrivateBus {
public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  QDBusConnection& connection() { return connection_; }

private:
  QString name_;
  QDBusConnection connection_;
};

// The desktop answered a request without doing it: 1 = cancelled by the user, 2 = ended
// otherwise. What that means differs by desktop: GNOME answers 2 when it refuses, KDE 1
// when it cannot save its picture.
struct NotDone : std::runtime_error {
  NotDone(const std::string& what, uint answer) : std::runtime_error(what), code(answer) {}
  uint code;
};

// The desktop took the request and did not answer in time (a permission dialog nobody
// answers).
struct NoAnswer : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A portal's answer to one request: 0 = done, 1 = cancelled by the user, 2 = ended otherwise.
struct Answer {
  uint code = 2;
  QVariantMap results;
};

// Calls a method of org.freedesktop.portal.Desktop that answers through a Request object:
// adds a handle token to the options (the method's last argument), listens on the request
// path before calling, and runs a local event loop until the Response or the time is up.
// Throws NoAnswer when the time is up, std::runtime_error when the call fails.
Answer request(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
               QVariantMap options, int timeoutMs);

// The whole desktop, through org.freedesktop.portal.Screenshot without a dialog of its own
// (the desktop may still ask for permission once): the bytes of the portal's image file,
// read and removed before this returns. Blocks until the portal answers or timeoutMs pass;
// any thread. Throws NotDone, NoAnswer, or std::runtime_error when there is no portal or no
// readable file.
std::string takeScreenshot(int timeoutMs);

// Whether the permission store says this (unsandboxed) application may take screenshots
// without asking: true, false, or nothing when it holds no answer. Never prompts.
std::optional<bool> screenshotPermission();
// Removes this application's stored answer about screenshots, so that the desktop asks
// again. Throws std::runtime_error when the store does not answer.
void forgetScreenshotPermission();

} // namespace ombrino::DesktopPortal
