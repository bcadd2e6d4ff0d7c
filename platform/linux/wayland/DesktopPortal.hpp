#pragma once
#include <QDBusConnection>
#include <QImage>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace ombrino::DesktopPortal {

// The desktop refused the request: the user said no, closed the dialog, or the desktop
// does not take screenshots for an application in the background.
struct Refused : std::runtime_error {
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
// Throws std::runtime_error when the call fails or no answer comes.
Answer request(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
               QVariantMap options, int timeoutMs);

// The whole desktop, through org.freedesktop.portal.Screenshot without a dialog of its own
// (the desktop may still ask for permission once). The portal's image file is read and
// removed before this returns. Blocks until the portal answers; any thread. Throws Refused,
// or std::runtime_error when there is no portal or no readable picture.
QImage takeScreenshot();

// Whether the permission store says this (unsandboxed) application may take screenshots
// without asking: true, false, or nothing when it holds no answer. Never prompts.
std::optional<bool> screenshotPermission();
// Removes this application's stored answer about screenshots, so that the desktop asks
// again. Throws std::runtime_error when the store does not answer.
void forgetScreenshotPermission();

} // namespace ombrino::DesktopPortal
