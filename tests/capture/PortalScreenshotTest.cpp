// The screenshot portal adapter against a fake portal on a private session bus (the program
// runs under dbus-run-session): a refusal that stores nothing is screenRecordingNotGranted
// and named in the settings advice, the next capture asks again, and the portal's file goes.
#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/XRootPainter.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace ombrino;

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtCoreEnvironment);

// One 64 x 48 output at scale 1, the size of the fake portal's picture.
class OneOutput final : public MonitorDisplays {
public:
  std::vector<Monitor> monitors() override {
    Monitor m;
    m.displayID = 7;
    m.name = m.outputName = "FAKE-1";
    m.native = m.frame = Rect{0, 0, 64, 48};
    m.primary = true;
    m.mode = DisplayMode{64, 64};
    return {m};
  }
};

QDBusMessage askFake(const QString& method, const QVariantList& arguments = {}) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                             "com.plovik.test.FakePortal", method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call);
}

TEST(PortalScreenshot, ARefusalWithNothingStoredIsNotGrantedAndTheNextCaptureAsksAgain) {
  QProcess portal;
  portal.start(QString::fromLocal8Bit(FAKE_DESKTOP_PORTAL), {});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the fake portal did not start";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  OneOutput displays;
  PortalScreenGrabber grabber(displays);
  ScreenCapturer capturer(displays, grabber);
  const CaptureRegion region{7, Rect{8, 4, 32, 24}, 1.0};

  askFake("Refuse", {true});
  try {
    capturer.capture(region);
    FAIL() << "captured what the desktop refused";
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.kind(), KobaluneError::Kind::screenRecordingNotGranted);
  }
  EXPECT_TRUE(grabber.isScreenRecordingGranted()); // nothing stored: the next capture asks
  EXPECT_EQ(grabber.permissionAdvice(),
            "GNOME refused the screenshot: it may take them only for the application in front, or its question was "
            "closed. Capture once from the Ombrino panel and choose Allow when GNOME asks; the answer is remembered.");

  askFake("Refuse", {false});
  const auto image = capturer.capture(region);
  const auto pixels = test::decodePng(image.pngData);
  ASSERT_EQ(pixels.width, 32);
  ASSERT_EQ(pixels.height, 24);
  EXPECT_EQ(std::vector<uint8_t>(pixels.rgb.begin(), pixels.rgb.begin() + 3), (std::vector<uint8_t>{200, 40, 10}));
  EXPECT_EQ(grabber.permissionAdvice(),
            "GNOME asks once, at the first capture: take it from the Ombrino panel and choose Allow; the answer is "
            "remembered.");
  const auto shots = askFake("Shots").arguments().value(0).toStringList();
  ASSERT_EQ(shots.size(), 1);
  EXPECT_FALSE(QFile::exists(shots[0])); // read and removed at once

  portal.kill();
  portal.waitForFinished();
}

} // namespace
