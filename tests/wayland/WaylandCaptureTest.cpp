// Displays and screenshots of a real headless sway through wl_output, xdg-output and the
// desktop portal or screencopy, checked pixel for pixel against grim on the same compositor.
#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"
#include "platform/linux/wayland/ScreencopyScreenGrabber.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

class WaylandCapture : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto missing = WaylandSession::unavailable()) GTEST_SKIP() << "no Wayland session here: " << *missing;
  }
};

struct Layout {
  const char* name;
  std::vector<std::string> outputs; // swaymsg output commands; the second output is created first
};

const Layout layouts[] = {
    {"one output at scale 1", {"output HEADLESS-1 mode 1280x800 scale 1 pos 0 0"}},
    {"two outputs at scale 2",
     {"output HEADLESS-1 mode 1280x800 scale 2 pos 0 0", "output HEADLESS-2 mode 1280x800 scale 2 pos 640 0"}},
    {"two outputs at scale 1.5",
     {"output HEADLESS-1 mode 1200x750 scale 1.5 pos 0 0", "output HEADLESS-2 mode 1200x750 scale 1.5 pos 0 500"}},
    {"scales 1 and 2 side by side",
     {"output HEADLESS-1 mode 1280x800 scale 1 pos 0 0", "output HEADLESS-2 mode 1280x800 scale 2 pos 1280 0"}},
};

// Applies a layout and waits until swaybg has repainted every output.
void apply(const WaylandSession& session, const Layout& layout) {
  if (layout.outputs.size() > 1) session.sway("create_output");
  for (const auto& command : layout.outputs) session.sway(command);
  // swaybg repaints asynchronously; a picture that stays the same for a while is done.
  RgbImage last;
  for (int i = 0; i < 50; ++i) {
    auto now = session.grim(0, 0, 32, 32);
    if (now.rgb == last.rgb) break;
    last = std::move(now);
    usleep(100'000);
  }
}

TEST_F(WaylandCapture, OutputsAreTheCompositorsLayoutInPoints) {
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    WaylandSession session;
    apply(session, layout);
    const auto outputs = nlohmann::json::parse(commandOutput("swaymsg -r -t get_outputs"));
    auto monitors = WaylandDisplayServices().monitors();
    ASSERT_EQ(monitors.size(), outputs.size());
    for (const auto& output : outputs) {
      const auto name = output["name"].get<std::string>();
      auto m = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& x) { return x.name == name; });
      ASSERT_NE(m, monitors.end()) << name;
      const auto& rect = output["rect"];
      EXPECT_EQ(m->displayID, waylandDisplayID(name));
      // The output at the layout's origin is the primary; here it is HEADLESS-1 at (0, 0).
      EXPECT_EQ(m->frame.x, rect["x"].get<double>());
      EXPECT_EQ(m->frame.y, rect["y"].get<double>());
      EXPECT_EQ(m->frame.width, rect["width"].get<double>());
      EXPECT_EQ(m->frame.height, rect["height"].get<double>());
      EXPECT_EQ(m->scale, output["scale"].get<double>());
      EXPECT_EQ(m->mode.pixelWidth, output["current_mode"]["width"].get<int64_t>());
      EXPECT_EQ(m->primary, name == "HEADLESS-1");
    }
    EXPECT_EQ(monitors.front().name, "HEADLESS-1");
  }
}

// Mean difference per channel of two pictures of one size.
double meanDifference(const RgbImage& a, const RgbImage& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return a.rgb.empty() ? 0 : sum / double(a.rgb.size());
}

// Captures regions inside every output, and running 10 % past its right edge (cut to the
// output), and compares them with grim's; whole pixels at every scale tested. Outputs of the
// highest scale must match exactly, the others only when exactBelowHighest.
void expectGrimsPixels(const WaylandSession& session, MonitorDisplays& displays, ScreenGrabber& grabber,
                       bool exactBelowHighest) {
  ScreenCapturer capturer(displays, grabber);
  ASSERT_TRUE(capturer.isScreenRecordingGranted());
  const auto monitors = displays.monitors();
  double highest = 0;
  for (const auto& m : monitors) highest = std::max(highest, m.scale);
  for (const auto& m : monitors) {
    SCOPED_TRACE(m.name);
    for (Rect local : {Rect{18, 12, 202, 150}, Rect{m.frame.width - 180, 40, 200, 100}}) {
      const Rect rect{m.frame.x + local.x, m.frame.y + local.y, local.width, local.height};
      const auto image = capturer.capture(CaptureRegion{m.displayID, rect, m.scale});
      const double width = std::min(local.maxX(), m.frame.width) - local.x;
      EXPECT_EQ(image.scale, m.scale);
      EXPECT_EQ(image.pixelWidth, std::lround(width * m.scale));
      EXPECT_EQ(image.pixelHeight, std::lround(local.height * m.scale));
      const auto expected =
          session.grim(int(m.native.x + local.x), int(m.native.y + local.y), int(width), int(local.height));
      const auto got = decodePng(image.pngData);
      ASSERT_EQ(got.width, expected.width);
      ASSERT_EQ(got.height, expected.height);
      if (m.scale == highest || exactBelowHighest)
        EXPECT_TRUE(got.rgb == expected.rgb) << "the capture differs from grim's pixels";
      else
        EXPECT_LT(meanDifference(got, expected), 8.0);
    }
  }
}

TEST_F(WaylandCapture, RegionsAreTheCompositorsPixelsOnEveryOutputAndScale) {
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    WaylandSession session;
    apply(session, layout);
    WaylandDisplayServices displays;
    PortalScreenGrabber grabber(displays);
    // The portal renders the whole desktop at the highest scale: an output of lower scale
    // beside it comes back resampled, close but not exact (a mean of 5.3 per channel on
    // this pattern, where neighbouring pixels differ by up to 255).
    expectGrimsPixels(session, displays, grabber, false);
    // Nothing of the portal's pictures is left behind.
    EXPECT_FALSE(fs::exists("/tmp/out.png"));
  }
}

TEST_F(WaylandCapture, ScreencopyTakesGrimsExactPixelsOnEveryOutputAtItsOwnScale) {
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    WaylandSession session;
    apply(session, layout);
    ASSERT_TRUE(ScreencopyScreenGrabber::offered());
    WaylandDisplayServices displays;
    ScreencopyScreenGrabber grabber(displays);
    expectGrimsPixels(session, displays, grabber, true);
  }
}

TEST_F(WaylandCapture, AtScaleOneTheRegionIsThePaintedPicture) {
  WaylandSession session;
  apply(session, layouts[0]);
  WaylandDisplayServices displays;
  PortalScreenGrabber grabber(displays);
  const auto image =
      ScreenCapturer(displays, grabber).capture(CaptureRegion{displays.mainDisplayID(), Rect{100, 60, 320, 200}, 1.0});
  EXPECT_TRUE(decodePng(image.pngData).rgb == crop(session.picture(), 100, 60, 320, 200).rgb);
  EXPECT_EQ(grabber.permissionAdvice(), "sway allows Ombrino to take screenshots: the permission is granted.");
}

TEST_F(WaylandCapture, TheCommandLineListsTheOutputsAndShoots) {
  WaylandSession session;
  apply(session, layouts[0]);
  const std::string ombrino = "'" + ombrinoExecutable().string() + "'";
  const auto displays = nlohmann::json::parse(commandOutput(ombrino + " displays --json"));
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0]["name"], "HEADLESS-1");
  EXPECT_EQ(displays[0]["displayID"].get<uint32_t>(), waylandDisplayID("HEADLESS-1"));
  const auto file = session.dir() / "shot.png";
  ASSERT_EQ(runCommand(ombrino + " shot --rect 100,60,320,200 -o '" + file.string() + "'"), 0);
  EXPECT_TRUE(decodePng(readFile(file)).rgb == crop(session.picture(), 100, 60, 320, 200).rgb);
}

// The light command takes each output at its own scale, also the lower one beside a higher.
TEST_F(WaylandCapture, TheShotCommandTakesGrimsPixelsAtEveryOutputsScale) {
  WaylandSession session;
  apply(session, layouts[3]);
  const std::string ombrino = "'" + ombrinoExecutable().string() + "'";
  const auto file = session.dir() / "shot.png";
  for (int x : {100, 1380}) {
    SCOPED_TRACE(x);
    ASSERT_EQ(runCommand(ombrino + " shot --rect " + std::to_string(x) + ",60,320,200 -o '" + file.string() + "'"), 0);
    EXPECT_TRUE(decodePng(readFile(file)).rgb == session.grim(x, 60, 320, 200).rgb);
  }
}

// A stored "no" counts where the desktop's portal honours it (GNOME, whose answer the
// preflight stands in for here); the wlroots portal takes the screenshot over it, and so
// does Ombrino there.
TEST_F(WaylandCapture, AStoredRefusalIsScreenRecordingNotGrantedWhereTheDesktopHonoursIt) {
  WaylandSession session("deny");
  WaylandDisplayServices displays;
  PortalScreenGrabber grabber(displays);
  const auto id = displays.mainDisplayID();
  EXPECT_TRUE(grabber.isScreenRecordingGranted());
  EXPECT_EQ(ScreenCapturer(displays, grabber).capture(CaptureRegion{id, Rect{0, 0, 10, 10}, 1.0}).pixelWidth, 10);

  ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1); // the session puts sway's back
  EXPECT_FALSE(grabber.isScreenRecordingGranted());
  try {
    ScreenCapturer(displays, grabber).capture(CaptureRegion{id, Rect{0, 0, 10, 10}, 1.0});
    FAIL() << "captured without permission";
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.kind(), KobaluneError::Kind::screenRecordingNotGranted);
  }

  // The advice names the desktop and the panel's button; the button's clearing brings the
  // desktop's question back, and clearing again finds nothing to clear.
  EXPECT_EQ(grabber.permissionAdvice(), "GNOME keeps the “Deny” it was given for Ombrino’s screenshots: choose “Ask "
                                        "again” in the Ombrino panel, and it asks once more.");
  grabber.clearStoredRefusal();
  EXPECT_TRUE(grabber.isScreenRecordingGranted());
  EXPECT_EQ(commandOutput("dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore "
                          "/org/freedesktop/impl/portal/PermissionStore "
                          "org.freedesktop.impl.portal.PermissionStore.Lookup string:screenshot string:screenshot")
                .find("string \"\""),
            std::string::npos);
  grabber.clearStoredRefusal();
  EXPECT_EQ(grabber.permissionAdvice(), "GNOME asks once, at the first capture: take it from the Ombrino panel and "
                                        "choose Allow; the answer is remembered.");
}

TEST_F(WaylandCapture, WithNoStoredAnswerTheFirstCaptureLetsTheDesktopAsk) {
  WaylandSession session("none");
  WaylandDisplayServices displays;
  PortalScreenGrabber grabber(displays);
  EXPECT_TRUE(grabber.isScreenRecordingGranted());
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1); // the session puts sway's back
  EXPECT_EQ(grabber.permissionAdvice(), "GNOME asks once, at the first capture: take it from the Ombrino panel "
                                        "and choose Allow; the answer is remembered.");
  // KDE's portal never asks.
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(grabber.permissionAdvice(), "KDE Plasma allows Ombrino to take screenshots: the permission is granted.");
}

} // namespace
