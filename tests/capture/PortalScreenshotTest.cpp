// The screenshot portal adapter against a fake portal on a private session bus (the program
// runs under dbus-run-session): a refusal that stores nothing is screenRecordingNotGranted
// and named in the settings advice, the next capture asks again, and the portal's file goes.
#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/KWinScreenGrabber.hpp"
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
#include <optional>
#include <string>

using namespace ombrino;

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtCoreEnvironment);

// One 64 x 48 output at scale 1, the size of the fake portal's picture, at its place in the
// layout.
class OneOutput final : public MonitorDisplays {
public:
  Rect place{0, 0, 64, 48};
  std::vector<Monitor> monitors() override {
    Monitor m;
    m.displayID = 7;
    m.name = m.outputName = "FAKE-1";
    m.native = place;
    m.frame = Rect{0, 0, 64, 48};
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

// Starts the fake desktop service and waits until it holds the portal's name.
void startFakePortal(QProcess& portal) {
  portal.start(QString::fromLocal8Bit(FAKE_DESKTOP_PORTAL), {});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the fake portal did not start";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

TEST(PortalScreenshot, ARefusalWithNothingStoredIsNotGrantedAndTheNextCaptureAsksAgain) {
  QProcess portal;
  ASSERT_NO_FATAL_FAILURE(startFakePortal(portal));
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  EXPECT_FALSE(KWinScreenGrabber::offered());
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

bool startFake(QProcess& portal, const QStringList& arguments = {}) {
  portal.start(QString::fromLocal8Bit(FAKE_DESKTOP_PORTAL), arguments);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// On Plasma KWin hands over the region itself, at native resolution and without the
// pointer; a program KWin does not authorise captures through the portal instead.
TEST(KWinScreenshot, TheRegionComesFromKWinOrFromThePortalWhereKWinTurnsUsAway) {
  QProcess portal;
  ASSERT_TRUE(startFake(portal, {"--kwin"}));
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  OneOutput displays;
  displays.place = Rect{100, 20, 64, 48};
  ASSERT_TRUE(KWinScreenGrabber::offered());
  KWinScreenGrabber grabber(displays);
  ScreenCapturer capturer(displays, grabber);
  const CaptureRegion region{7, Rect{8, 4, 32, 24}, 1.0};

  auto pixels = test::decodePng(capturer.capture(region).pngData);
  ASSERT_EQ(pixels.width, 32);
  ASSERT_EQ(pixels.height, 24);
  std::vector<uint8_t> expected;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) expected.insert(expected.end(), {uint8_t(108 + x), uint8_t(24 + y), 77});
  EXPECT_TRUE(pixels.rgb == expected) << "not the layout's pixels at the region";
  EXPECT_EQ(askFake("KWinOptions").arguments().value(0).toString(), "include-cursor=false native-resolution=true ");
  EXPECT_TRUE(askFake("Shots").arguments().value(0).toStringList().isEmpty()) << "the portal was asked";
  EXPECT_TRUE(grabber.isScreenRecordingGranted());

  askFake("KWinAuthorised", {false});
  displays.place = Rect{0, 0, 64, 48};
  pixels = test::decodePng(capturer.capture(region).pngData);
  EXPECT_EQ(std::vector<uint8_t>(pixels.rgb.begin(), pixels.rgb.begin() + 3), (std::vector<uint8_t>{200, 40, 10}));
  EXPECT_EQ(askFake("Shots").arguments().value(0).toStringList().size(), 1);
  EXPECT_NE(grabber.permissionAdvice().find("desktop file"), std::string::npos) << grabber.permissionAdvice();

  portal.kill();
  portal.waitForFinished();
  while (QDBusConnection::sessionBus().interface()->isServiceRegistered("org.kde.KWin.ScreenShot2").value())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Only a desktop that asks for permission refuses: KDE's portal answers 1 when it cannot save
// its picture, which is a failure to report as one. A dialog nobody answers ends the capture
// in bounded time, saying that the desktop is asking.
TEST(PortalScreenshot, OnlyADesktopThatAsksRefusesAndAnUnansweredQuestionEndsInTime) {
  QProcess portal;
  ASSERT_NO_FATAL_FAILURE(startFakePortal(portal));
  const struct {
    const char* desktop;
    int answer;
    std::optional<KobaluneError::Kind> kind; // nothing: captured
    const char* says;
  } cases[] = {
      {"KDE", 1, KobaluneError::Kind::captureFailed,
       "The screenshot could not be taken. KDE Plasma's screenshot portal failed: the screenshot portal answered 1 "
       "without a picture"},
      {"sway", 2, KobaluneError::Kind::captureFailed,
       "The screenshot could not be taken. sway's screenshot portal failed: the screenshot portal answered 2 without "
       "a picture"},
      {"GNOME", 2, KobaluneError::Kind::screenRecordingNotGranted, ""},
      {"GNOME", -1, KobaluneError::Kind::captureFailed,
       "The screenshot could not be taken. GNOME is asking whether Ombrino may take screenshots. Choose Allow in its "
       "dialog, then capture again."},
      {"KDE", 0, std::nullopt, ""},
  };
  OneOutput displays;
  PortalScreenGrabber grabber(displays, 1'000);
  ScreenCapturer capturer(displays, grabber);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + " " + std::to_string(c.answer));
    ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    askFake("ScreenshotAnswer", {c.answer});
    const auto start = std::chrono::steady_clock::now();
    try {
      capturer.capture(CaptureRegion{7, Rect{8, 4, 32, 24}, 1.0});
      EXPECT_FALSE(c.kind) << "captured";
    } catch (const KobaluneError& e) {
      ASSERT_TRUE(c.kind) << e.errorDescription();
      EXPECT_EQ(e.kind(), *c.kind);
      if (*c.says) {
        EXPECT_EQ(e.errorDescription(), c.says);
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(grabber.isScreenRecordingGranted()); // nothing stored
  }

  portal.kill();
  portal.waitForFinished();
}

} // namespace
