// A region picked with the real picker is the region the real capturer takes, whatever
// scales Qt gives the two monitors of one Xvfb screen. CMakeLists.txt runs it under several
// settings: OMBRINO_TEST_SCREEN_SCALES ("1,2": one per monitor) or OMBRINO_TEST_SCALE_FACTOR.
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerWindow.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "platform/linux/x11/XcbScreenGrabber.hpp"
#include "tests/picker/RealPickerTest.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/XRootPainter.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <optional>

namespace ombrino {
namespace {

using test::commandOutput;
using test::processEventsUntil;
using test::runCommand;
using test::settle;

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The scales this run expects of the two monitors, e.g. "1,2"; Qt is told them before it starts.
std::string applyScaleSettings() {
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_SCALE_FACTOR");
  std::string perScreen = setting("OMBRINO_TEST_SCREEN_SCALES"), factor = setting("OMBRINO_TEST_SCALE_FACTOR");
  if (!perScreen.empty()) {
    QByteArray list = QByteArray::fromStdString(perScreen).replace(',', ';');
    qputenv("QT_SCREEN_SCALE_FACTORS", list);
    return perScreen;
  }
  if (!factor.empty()) {
    qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(factor));
    return factor + "," + factor;
  }
  return "1,1";
}
const std::string expectedScales = applyScaleSettings();

// X root pixels: the primary 1280 x 800 at the origin, a 2048 x 1536 monitor to its right.
constexpr int rootWidth = 3328, rootHeight = 1536;
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(
    new test::QtXvfbEnvironment(rootWidth, rootHeight,
                                "xrandr --setmonitor primary 1280/338x800/212+0+0 screen >/dev/null && "
                                "xrandr --setmonitor right 2048/541x1536/406+1280+0 none >/dev/null"));

class PickerCaptureTest : public test::RealPickerTest {
protected:
  // Drags between two root pixels with the real pointer and returns what the picker made.
  std::optional<CaptureRegion> drag(int x0, int y0, int x1, int y1) {
    int completions = 0;
    std::optional<CaptureRegion> result;
    controller->pick([&](std::optional<CaptureRegion> region) {
      ++completions;
      result = region;
    });
    bool shown = overlaysShown();
    EXPECT_TRUE(shown) << "overlays not shown";
    if (!shown) return std::nullopt;
    std::string move = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1 " +
                       "mousemove " + std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2) +
                       " mousemove " + std::to_string(x1) + " " + std::to_string(y1);
    EXPECT_EQ(runCommand(move), 0);
    settle(150);
    EXPECT_EQ(runCommand("xdotool mouseup 1"), 0);
    EXPECT_TRUE(processEventsUntil([&] { return completions == 1; })) << "the pick did not end";
    // The overlays must be gone before the screen is read.
    EXPECT_TRUE(processEventsUntil([] { return QtPickerPlatform::visibleOverlays().empty(); }));
    settle(150);
    return result;
  }
};

TEST_F(PickerCaptureTest, CapturesExactlyThePixelsDraggedOver) {
  auto monitors = displays->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  ASSERT_EQ((QString::number(monitors[0].scale) + "," + QString::number(monitors[1].scale)).toStdString(),
            expectedScales);
  const Monitor &primary = monitors[0], &right = monitors[1];
  ASSERT_EQ(right.native, (Rect{1280, 0, 2048, 1536}));
  // Each overlay covers its display exactly, in that display's points.
  for (const auto& m : monitors) {
    QScreen* qt = screens->qtScreen(m.displayID);
    ASSERT_NE(qt, nullptr) << m.name;
    EXPECT_EQ(qt->geometry().width(), m.frame.width) << m.name;
    EXPECT_EQ(qt->geometry().height(), m.frame.height) << m.name;
  }

  const RgbImage pattern = test::testPattern(rootWidth, rootHeight);
  struct Case {
    const char* name;
    int x0, y0, x1, y1; // the drag, in root pixels
    const Monitor& monitor;
    int x, y, width, height; // the root pixels it must capture
  };
  const Case cases[] = {
      {"on the right monitor", 1480, 100, 2080, 500, right, 1480, 100, 600, 400},
      {"on the primary", 500, 450, 100, 150, primary, 100, 150, 400, 300},
      {"from the right monitor into the primary, clipped", 1480, 100, 1000, 300, right, 1280, 100, 200, 200},
      // The pointer stops on the last pixel.
      {"up to the right monitor's bottom-right corner", 3000, 1200, 3327, 1535, right, 3000, 1200, 327, 335},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto region = drag(c.x0, c.y0, c.x1, c.y1);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->displayID, c.monitor.displayID);
    EXPECT_EQ(region->capturedScale, c.monitor.scale);
    EXPECT_TRUE(region->isStillValid(*displays));

    // Unmapping the overlays repainted the root: paint the pattern now.
    test::paintRoot(pattern);
    XcbScreenGrabber grabber(*displays);
    CapturedImage image = ScreenCapturer(*displays, grabber).capture(*region);
    EXPECT_EQ(image.scale, c.monitor.scale);
    ASSERT_EQ(image.pixelWidth, c.width);
    ASSERT_EQ(image.pixelHeight, c.height);
    EXPECT_TRUE(test::decodePng(image.pngData).rgb == test::crop(pattern, c.x, c.y, c.width, c.height).rgb)
        << "the captured pixels are not the dragged-over ones";
  }
}

} // namespace
} // namespace ombrino
