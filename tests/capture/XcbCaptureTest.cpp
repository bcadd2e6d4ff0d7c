/*
 * Tests real capture on an Xvfb server whose root PaintedRootTest has painted. XcbDisplayServices
 * lists the monitors, using FixedScale instead of Qt for the scale. XcbScreenGrabber reads the
 * pixels through shared memory or GetImage, and ScreenCapturer fits the region and encodes the
 * PNG. The decoded pixels are compared with crops of the painted pattern. Further tests cover
 * region conversion from window-system space, refusing a region that is mostly off-screen, scale
 * 2, a missing X server, RandR monitors split from one root, and a 16-bit server.
 */
#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "platform/linux/x11/XcbScreenGrabber.hpp"
#include "tests/capture/PaintedRootTest.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

using namespace ombrino;

namespace {

// Gives every monitor the same scale, so these tests do not depend on Qt or session settings.
class FixedScale final : public ScreenScaleProvider {
public:
  explicit FixedScale(double s) : scale_(s) {}
  double scaleFor(const std::string&, const std::string&, const Rect&, bool) override { return scale_; }

private:
  double scale_;
};

class XcbCapture : public test::PaintedRootTest {
protected:
  static XcbDisplayServices displays(double scale = 1.0) {
    // Each call opens its own connection.
    return XcbDisplayServices(XcbConnection::tryOpen(), std::make_shared<FixedScale>(scale));
  }
};

} // namespace

TEST_F(XcbCapture, ListsTheMonitorByItsOutputInBothSpaces) {
  auto services = displays();
  auto monitors = services.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  uint32_t id = monitors[0].displayID;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(monitors[0].outputName, "screen");
  EXPECT_EQ(services.mainDisplayID(), id);
  EXPECT_TRUE(services.isActive(id));
  EXPECT_FALSE(services.isActive(id + 1000));
  EXPECT_EQ(services.bounds(id), (Rect{0, 0, 640, 480}));
  auto screens = services.screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 640, 480}));
  EXPECT_EQ(screens[0].displayID, id);
  EXPECT_EQ(services.displayMode(id)->pixelWidth, 640);

  // The region picker's path: a selection in window-system space becomes a capturable region.
  auto region = CaptureRegion::fromAppKit(Rect{10, 400, 50, 60}, screens[0], services);
  EXPECT_EQ(region, (CaptureRegion{id, Rect{10, 20, 50, 60}, 1.0}));
  EXPECT_TRUE(region.isStillValid(services));
  // Reaching x=641, one point past the 640-point edge, makes the region invalid.
  EXPECT_FALSE((CaptureRegion{id, Rect{600, 0, 41, 10}, 1.0}).isStillValid(services));
}

TEST_F(XcbCapture, CapturesExactlyThePaintedPixels) {
  auto services = displays();
  uint32_t id = services.mainDisplayID();
  struct Case {
    const char* name;
    Rect region;
    int x, y, width, height; // the expected part of the pattern
  };
  const Case cases[] = {
      {"whole screen", Rect{0, 0, 640, 480}, 0, 0, 640, 480},
      {"inside", Rect{17, 33, 101, 57}, 17, 33, 101, 57},
      {"at the bottom-right edge", Rect{540, 380, 100, 100}, 540, 380, 100, 100},
      {"85 % on screen", Rect{555, 10, 100, 40}, 555, 10, 85, 40},
  };
  // The pointer sits over the whole-screen and 85 % regions; it must never show in the pixels.
  ASSERT_EQ(test::runCommand("xdotool mousemove 600 30"), 0);
  // Each case runs through both grab paths, and the check below confirms the path that was really
  // used.
  for (bool shared : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shared ? " (shared memory)" : " (GetImage)"));
      XcbScreenGrabber grabber(services, shared);
      auto image = ScreenCapturer(services, grabber).capture({id, c.region, 1.0});
      EXPECT_EQ(grabber.lastGrabUsedSharedMemory(), shared);
      EXPECT_EQ(image.pixelWidth, c.width);
      EXPECT_EQ(image.pixelHeight, c.height);
      EXPECT_EQ(image.scale, 1.0);
      auto pixels = test::decodePng(image.pngData);
      EXPECT_TRUE(pixels.rgb == test::crop(*pattern_, c.x, c.y, c.width, c.height).rgb);
    }
  }
}

TEST_F(XcbCapture, RefusesARegionMostlyOffItsDisplay) {
  auto services = displays();
  XcbScreenGrabber grabber(services);
  uint32_t id = services.mainDisplayID();
  try {
    // Of the 100 points starting at x=561, 79 are on the 640-point screen, which is below the 80 %
    // accepted.
    ScreenCapturer(services, grabber).capture({id, Rect{561, 10, 100, 40}, 1.0}); // 79 %
    FAIL() << "captured";
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.kind(), KobaluneError::Kind::displayNoLongerConnected);
    EXPECT_EQ(e.displayID(), id);
  }
}

TEST_F(XcbCapture, AScaleOfTwoGivesTwiceThePoints) {
  auto services = displays(2.0);
  uint32_t id = services.mainDisplayID();
  EXPECT_EQ(services.bounds(id), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(services.screens().at(0).backingScale, 2.0);
  XcbScreenGrabber grabber(services);
  EXPECT_EQ(grabber.permissionAdvice(), "Screen capture needs no permission on this desktop: it is already allowed.");
  // 50.25 points at scale 2 is 100.5 pixels, and the origin 10,15 becomes 20,30.
  auto image = ScreenCapturer(services, grabber).capture({id, Rect{10, 15, 50.25, 25}, 2.0});
  EXPECT_EQ(image.pixelWidth, 101); // 100.5 rounds up
  EXPECT_EQ(image.pixelHeight, 50);
  EXPECT_EQ(image.scale, 2.0);
  EXPECT_TRUE(test::decodePng(image.pngData).rgb == test::crop(*pattern_, 20, 30, 101, 50).rgb);
}

TEST_F(XcbCapture, WithoutAnXServerNothingIsGranted) {
  // No server answers on :65000, and no scale provider is given.
  XcbDisplayServices services(XcbConnection::tryOpen(":65000"), nullptr);
  EXPECT_TRUE(services.screens().empty());
  EXPECT_FALSE(services.isActive(1));
  XcbScreenGrabber grabber(services);
  EXPECT_FALSE(grabber.isScreenRecordingGranted());
  EXPECT_EQ(grabber.permissionAdvice(), "Screen capture needs an X11 session. Log in with an X11 session to capture.");
  try {
    ScreenCapturer(services, grabber).capture({1, Rect{0, 0, 10, 10}, 1.0});
    FAIL() << "captured";
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.kind(), KobaluneError::Kind::screenRecordingNotGranted);
  }
}

// RandR monitors split the root: the primary is the right half, so global display space
// starts half a screen into the X root and the left monitor has negative coordinates.
TEST(XcbMonitors, APrimaryAwayFromTheRootOriginShiftsGlobalSpace) {
  test::XvfbServer server(640, 480, 24);
  auto pattern = test::testPattern(640, 480);
  test::paintRoot(pattern);
  // The primary is the root's right half, starting at root x=320. The right monitor's bounds
  // therefore start at 0, and the left monitor's start at -320.
  ASSERT_TRUE(test::splitRootWithRightPrimary());
  XcbDisplayServices services(XcbConnection::tryOpen(), std::make_shared<FixedScale>(1.0));
  auto monitors = services.monitors();
  ASSERT_GE(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].name, "right");
  EXPECT_EQ(services.mainDisplayID(), monitors[0].displayID);
  uint32_t right = monitors[0].displayID, left = 0;
  for (const auto& m : monitors)
    if (m.name == "left") left = m.displayID;
  ASSERT_NE(left, 0u);
  EXPECT_EQ(services.bounds(right), (Rect{0, 0, 320, 480}));
  EXPECT_EQ(services.bounds(left), (Rect{-320, 0, 320, 480}));

  // A selection on the left monitor, made in window-system space, captures the root's left half.
  Screen leftScreen;
  for (const auto& s : services.screens())
    if (s.displayID == left) leftScreen = s;
  EXPECT_EQ(leftScreen.frame, (Rect{-320, 0, 320, 480}));
  // -310 on the left monitor is root x=10, and y=400 flips to 20 on the 480-point screen.
  auto region = CaptureRegion::fromAppKit(Rect{-310, 400, 50, 60}, leftScreen, services);
  EXPECT_EQ(region.rect, (Rect{-310, 20, 50, 60}));
  XcbScreenGrabber grabber(services);
  ScreenCapturer capturer(services, grabber);
  EXPECT_TRUE(test::decodePng(capturer.capture(region).pngData).rgb == test::crop(pattern, 10, 20, 50, 60).rgb);
  EXPECT_TRUE(test::decodePng(capturer.capture({right, Rect{5, 7, 30, 40}, 1}).pngData).rgb ==
              test::crop(pattern, 325, 7, 30, 40).rgb);
  // Part of the right monitor's region lies on the left one: cut at the monitor's edge.
  auto cut = capturer.capture({right, Rect{-10, 0, 100, 10}, 1});
  EXPECT_EQ(cut.pixelWidth, 90);
  EXPECT_TRUE(test::decodePng(cut.pngData).rgb == test::crop(pattern, 320, 0, 90, 10).rgb);
}

// A 16-bit server packs pixels as 5-6-5; full-intensity channels must come back as 255.
TEST(XcbDepth16, ConvertsPackedPixelsToEightBitRgb) {
  test::XvfbServer server(64, 48, 16);
  // The full-intensity channels are stored as 31 and 63 in 5-6-5 pixels. Both grab paths must
  // scale them back to 255.
  ASSERT_EQ(test::runCommand("xsetroot -solid '#ff00ff'"), 0);
  XcbDisplayServices services(XcbConnection::tryOpen(), nullptr);
  for (bool shared : {true, false}) {
    XcbScreenGrabber grabber(services, shared);
    auto image = test::decodePng(
        ScreenCapturer(services, grabber).capture({services.mainDisplayID(), Rect{0, 0, 64, 48}, 1}).pngData);
    RgbImage magenta{64, 48, {}};
    for (int i = 0; i < 64 * 48; ++i) magenta.rgb.insert(magenta.rgb.end(), {255, 0, 255});
    EXPECT_TRUE(image.rgb == magenta.rgb) << (shared ? "shared memory" : "GetImage");
  }
}
