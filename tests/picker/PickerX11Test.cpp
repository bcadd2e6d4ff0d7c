// The picker on a real X server: two monitors on one Xvfb screen, driven with xdotool.
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerWindow.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "tests/picker/RealPickerTest.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <filesystem>

namespace ombrino {

// Defined in namespace ombrino, outside the anonymous namespace, so GoogleTest finds it when a
// failed comparison prints a region.
void PrintTo(const CaptureRegion& r, std::ostream* os) {
  *os << "display " << r.displayID << " (" << r.rect.x << ", " << r.rect.y << ", " << r.rect.width << ", "
      << r.rect.height << ") scale " << r.capturedScale;
}

namespace {

using test::commandOutput;
using test::processEventsUntil;
using test::runCommand;
using test::settle;

// Qt global space: the primary 1280 x 800 at the origin, a 1024 x 768 monitor to its right.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(
    new test::QtXvfbEnvironment(2304, 800,
                                "xrandr --setmonitor primary 1280/338x800/212+0+0 screen >/dev/null && "
                                "xrandr --setmonitor right 1024/270x768/203+1280+0 none >/dev/null && "
                                "xsetroot -mod 16 16 -fg '#2f6fd0' -bg '#f2c230'"));

// Collects the pick's completions, so tests can check the callback ran exactly once and see what
// it delivered.
class PickerX11Test : public test::RealPickerTest {
protected:
  // The overlays must be mapped and exposed before xdotool moves the pointer, or the first events
  // may not reach them.
  void pick() {
    controller->pick([this](std::optional<CaptureRegion> region) {
      ++completions;
      result = region;
    });
    ASSERT_TRUE(overlaysShown());
  }
  static void xdotool(const std::string& arguments) { ASSERT_EQ(runCommand("xdotool " + arguments), 0) << arguments; }

  int completions = 0;
  std::optional<CaptureRegion> result;
};

TEST_F(PickerX11Test, ScreensAreReportedInWindowSystemSpace) {
  auto list = displays->screens();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].frame, (Rect{0, 0, 1280, 800}));
  // The right monitor is 768 high with its top at root y 0. In the y-up frame its bottom therefore
  // sits 800 - 768 = 32 above the primary's bottom, while bounds gives the same monitor in
  // top-left root pixels.
  EXPECT_EQ(list[1].frame, (Rect{1280, 32, 1024, 768}));
  EXPECT_EQ(displays->bounds(*list[1].displayID), (Rect{1280, 0, 1024, 768}));
  EXPECT_NE(list[0].displayID, list[1].displayID);
}

TEST_F(PickerX11Test, RealDragYieldsTheRegionAndIsCapturedMidway) {
  pick();
  uint32_t rightID = *displays->screens()[1].displayID;
  xdotool("mousemove 1400 100 mousedown 1 mousemove 1500 200 mousemove 1700 300");
  RegionPickerWindow* right = nullptr;
  // xdotool returns before Qt handles the motion. The test therefore waits until the right
  // overlay's chip reads 300 x 200, the size of the drag from (1400, 100) to (1700, 300).
  ASSERT_TRUE(processEventsUntil([&] {
    for (auto* overlay : QtPickerPlatform::visibleOverlays())
      if (overlay->coveringScreen().frame.x == 1280 && overlay->pickerView()->sizeChipText() == "300 x 200")
        right = overlay;
    return right != nullptr;
  }));
  // Local and y-up: x = 1400 - 1280 = 120, and the selection's bottom at root y 300 lies 768 - 300
  // = 468 above the monitor's bottom.
  EXPECT_EQ(right->pickerView()->selectionLocalRect(), (Rect{120, 468, 300, 200}));
  for (auto* overlay : QtPickerPlatform::visibleOverlays())
    if (overlay != right) {
      EXPECT_FALSE(overlay->pickerView()->selectionLocalRect());
    }
  // Gives the overlay time to paint before the root window is grabbed.
  settle(300);

  auto shot = test::buildDirectory() / "picker-mid-drag.png";
  std::filesystem::remove(shot);
  ASSERT_EQ(runCommand("import -window root '" + shot.string() + "'"), 0);
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  // Inside the selection the desktop shows unchanged; outside it is dimmed; the outline is
  // near white.
  QColor inside = image.pixelColor(1600, 200), outside = image.pixelColor(1600, 500);
  // (1600, 200) is inside the selection and (1600, 500) is below it. (1400, 250) lies on the left
  // outline.
  EXPECT_GT(inside.lightness(), outside.lightness() + 20) << "no visible cut-out";
  EXPECT_GT(image.pixelColor(1400, 250).lightness(), 200) << "no outline on the selection's left edge";

  xdotool("mouseup 1");
  ASSERT_TRUE(processEventsUntil([&] { return completions == 1; }));
  // The region comes back in top-left root pixels, unlike the local y-up rectangle above.
  EXPECT_EQ(result, (CaptureRegion{rightID, {1400, 100, 300, 200}, 1.0}));
  EXPECT_TRUE(QtPickerPlatform::visibleOverlays().empty());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PickerX11Test, DragIntoAnotherScreenIsClippedAndSmallDragsKeepPicking) {
  pick();
  // This drag is only 3 points wide, under 8, so the pick goes on with both overlays up.
  xdotool("mousemove 600 600 mousedown 1 mousemove 603 650 mouseup 1"); // 3 x 50
  settle();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(QtPickerPlatform::visibleOverlays().size(), 2u);

  xdotool("mousemove 1400 100 mousedown 1 mousemove 1100 200 mousemove 1000 300 mouseup 1");
  ASSERT_TRUE(processEventsUntil([&] { return completions == 1; }));
  // The drag starts on the right monitor and is clipped at its left edge. x from 1280 to 1400
  // gives width 120, and y from 100 to 300 gives height 200.
  EXPECT_EQ(result, (CaptureRegion{*displays->screens()[1].displayID, {1280, 100, 120, 200}, 1.0}));
}

TEST_F(PickerX11Test, EscapeClosesEveryOverlay) {
  pick();
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  xdotool("mousemove 200 200 mousedown 1 mousemove 500 400");
  settle(200);
  xdotool("key Escape");
  ASSERT_TRUE(processEventsUntil([&] { return completions == 1; }));
  EXPECT_FALSE(result);
  EXPECT_TRUE(QtPickerPlatform::visibleOverlays().empty());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Releasing the button after the pick has ended must not complete it a second time.
  xdotool("mouseup 1");
  settle(100);
  EXPECT_EQ(completions, 1);
}

// The command line end to end, in its own process.
TEST_F(PickerX11Test, PickCommandPrintsTheRegionOrFailsWhenCancelled) {
  test::TempDir dir;
  auto binary = test::ombrinoExecutable();
  auto out = dir.path() / "out";
  // Blocks until an overlay window is visible, so no input is sent before the picker is up.
  auto waitForOverlays = "xdotool search --sync --onlyvisible --name 'Ombrino region picker' >/dev/null";
  // The picker runs in the background from the temporary directory, writing stdout to out, stderr
  // to err and its exit status to rc. The trailing wait holds runCommand until it finishes.
  std::string run =
      "(cd '" + dir.path().string() + "' && '" + binary.string() + "' pick --json > out 2>err; echo $? > rc) & ";
  ASSERT_EQ(runCommand(run + waitForOverlays +
                       " && sleep 0.3 && xdotool mousemove 100 150 mousedown 1 "
                       "mousemove 300 250 mousemove 400 350 mouseup 1; wait"),
            0);
  EXPECT_EQ(test::readFile(dir.path() / "rc"), "0\n");
  auto primaryID = *displays->screens()[0].displayID;
  // The rect is origin then size: the drag from (100, 150) to (400, 350) gives 300 x 200.
  EXPECT_EQ(test::readFile(out), R"({"displayID":)" + std::to_string(primaryID) +
                                     R"(,"rect":[[100.0,150.0],[300.0,200.0]],"capturedScale":1.0})" + "\n");

  std::string plain =
      "(cd '" + dir.path().string() + "' && '" + binary.string() + "' pick > out 2>err; echo $? > rc) & ";
  ASSERT_EQ(runCommand(plain + waitForOverlays + " && sleep 0.3 && xdotool key Escape; wait"), 0);
  EXPECT_EQ(test::readFile(dir.path() / "rc"), "1\n");
  EXPECT_EQ(test::readFile(out), "");
  EXPECT_NE(test::readFile(dir.path() / "err").find("cancelled"), std::string::npos);
}

} // namespace
} // namespace ombrino
