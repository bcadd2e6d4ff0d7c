/*
 * Tests layoutMonitors without an X server. It turns monitors given in native root pixels into
 * frames in points, measured from the primary, and lists the primary first. Expected frames and
 * modes are compared position by position after the size check.
 */
#include "platform/linux/x11/XcbDisplayServices.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrino;

namespace {

// Sets only the id, native rectangle, scale and primary flag that layout reads.
Monitor monitor(uint32_t id, Rect native, double scale = 1.0, bool primary = false) {
  Monitor m;
  m.displayID = id;
  m.native = native;
  m.scale = scale;
  m.primary = primary;
  return m;
}

// Holds the expected id, frame in points and the mode's point and pixel widths.
struct Expected {
  uint32_t id;
  Rect frame;
  DisplayMode mode;
};

} // namespace

// Layouts a single Xvfb screen cannot show.
TEST(XMonitorLayout, PlacesMonitorsRelativeToThePrimaryInPoints) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::vector<Expected> expected; // primary first
  };
  // With mixed scales, the 3840-pixel monitor at scale 2 is 1920 points wide, and it starts 1920
  // native pixels right of the scale-1 primary. With a scale of 1.25, 1366 by 768 gives 1092.8 by
  // 614.4, which rounds to 1093 by 614. Without a primary flag, the monitor at root 0,0 is taken
  // as primary. A scale of 0 or NaN is treated as 1.
  const Case cases[] = {
      {"primary right of the root origin",
       {monitor(11, Rect{0, 0, 1920, 1080}), monitor(12, Rect{1920, 0, 2560, 1440}, 1.0, true)},
       {{12, Rect{0, 0, 2560, 1440}, {2560, 2560}}, {11, Rect{-1920, 0, 1920, 1080}, {1920, 1920}}}},
      {"primary below another monitor",
       {monitor(11, Rect{0, 0, 1280, 1024}), monitor(12, Rect{0, 1024, 1920, 1080}, 1.0, true)},
       {{12, Rect{0, 0, 1920, 1080}, {1920, 1920}}, {11, Rect{0, -1024, 1280, 1024}, {1280, 1280}}}},
      {"uniform scale stays seamless",
       {monitor(1, Rect{0, 0, 3840, 2160}, 2.0, true), monitor(2, Rect{3840, 0, 2560, 1440}, 2.0)},
       {{1, Rect{0, 0, 1920, 1080}, {1920, 3840}}, {2, Rect{1920, 0, 1280, 720}, {1280, 2560}}}},
      {"mixed scales do not overlap",
       {monitor(1, Rect{0, 0, 1920, 1080}, 1.0, true), monitor(2, Rect{1920, 0, 3840, 2160}, 2.0)},
       {{1, Rect{0, 0, 1920, 1080}, {1920, 1920}}, {2, Rect{1920, 0, 1920, 1080}, {1920, 3840}}}},
      {"fractional scale rounds sizes",
       {monitor(5, Rect{0, 0, 1366, 768}, 1.25, true)},
       {{5, Rect{0, 0, 1093, 614}, {1093, 1366}}}},
      {"no primary flag: the monitor at the root origin",
       {monitor(3, Rect{1024, 0, 1024, 768}), monitor(4, Rect{0, 0, 1024, 768})},
       {{4, Rect{0, 0, 1024, 768}, {1024, 1024}}, {3, Rect{1024, 0, 1024, 768}, {1024, 1024}}}},
      {"unusable scale counts as one",
       {monitor(6, Rect{0, 0, 800, 600}, 0.0, true), monitor(7, Rect{800, 0, 800, 600}, std::nan(""))},
       {{6, Rect{0, 0, 800, 600}, {800, 800}}, {7, Rect{800, 0, 800, 600}, {800, 800}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto laid = layoutMonitors(c.monitors);
    ASSERT_EQ(laid.size(), c.expected.size());
    for (size_t i = 0; i < laid.size(); ++i) {
      EXPECT_EQ(laid[i].displayID, c.expected[i].id);
      EXPECT_EQ(laid[i].frame, c.expected[i].frame);
      EXPECT_EQ(laid[i].mode.width, c.expected[i].mode.width);
      EXPECT_EQ(laid[i].mode.pixelWidth, c.expected[i].mode.pixelWidth);
    }
  }
}
