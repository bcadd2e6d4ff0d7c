/*
 * Drives RegionPickerController against fakes: three fake displays and a FakePlatform. The
 * platform records each overlay's state in shared OverlayState, counts crosshair pushes and pops,
 * and holds the one installed event monitor, so send delivers events only while the controller
 * listens. The tests check the CaptureRegion each drag yields, clipping to the start screen, the
 * 8-point minimum, Escape, a second pick replacing the first, and teardown. Events are y-up points
 * with the origin at the primary's bottom-left. PickerGeometry's chip and coordinate helpers are
 * checked directly.
 */
#include "app/picker/RegionPickerController.hpp"
#include "app/picker/PickerGeometry.hpp"
#include "tests/support/FakeDisplayServices.hpp"

#include <gtest/gtest.h>

namespace ombrino {

// Printers in namespace ombrino, so failures show rects and regions by their fields.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
void PrintTo(const CaptureRegion& r, std::ostream* os) {
  *os << "display " << r.displayID << " ";
  PrintTo(r.rect, os);
  *os << " scale " << r.capturedScale;
}

namespace {

namespace geometry = PickerGeometry;
using Type = PickerEvent::Type;
using test::FakeDisplayServices;

// What an overlay showed; outlives the overlay, which the controller owns.
struct OverlayState {
  Screen screen;
  std::optional<Rect> selection;
  std::optional<std::string> chip;
  bool key = false, shown = true;
  // Counts showSelection calls, including those that clear the selection.
  int redraws = 0;
};

struct FakeOverlay final : PickerOverlay {
  std::shared_ptr<OverlayState> state;
  explicit FakeOverlay(std::shared_ptr<OverlayState> s) : state(std::move(s)) {}
  // Checks that the controller hides each overlay before destroying it.
  ~FakeOverlay() override { EXPECT_FALSE(state->shown) << "destroyed while shown"; }
  void showSelection(const std::optional<Rect>& rect, const std::optional<std::string>& text) override {
    state->selection = rect;
    state->chip = text;
    ++state->redraws;
  }
  void makeKey() override { state->key = true; }
  void orderOut() override { state->shown = false; }
};

// Stands in for the window system. It has a settable mouse, overlays recorded through shared
// state, a cursor stack depth and at most one installed event monitor.
class FakePlatform final : public PickerPlatform {
public:
  Point mouse{10, 10};
  std::vector<std::shared_ptr<OverlayState>> overlays;
  int cursorDepth = 0;
  std::optional<EventMonitor> monitor;
  // A copy kept after removal, so a test can still call the monitor once the controller is gone.
  EventMonitor lastMonitor;

  Point mouseLocation() override { return mouse; }
  std::unique_ptr<PickerOverlay> makeOverlay(const Screen& screen) override {
    overlays.push_back(std::make_shared<OverlayState>());
    overlays.back()->screen = screen;
    return std::make_unique<FakeOverlay>(overlays.back());
  }
  void pushCrosshairCursor() override { ++cursorDepth; }
  void popCursor() override { --cursorDepth; }
  uint64_t installEventMonitor(EventMonitor m) override {
    monitor = m;
    lastMonitor = m;
    // A fixed token; removeEventMonitor checks that the same token comes back.
    return 7;
  }
  void removeEventMonitor(uint64_t token) override {
    EXPECT_EQ(token, 7u);
    monitor.reset();
  }

  // Delivers an event the way the window system would: only while a monitor is installed.
  bool send(Type type, std::optional<Point> at, uint16_t keyCode = 0) {
    if (!monitor) return false;
    return (*monitor)(PickerEvent{type, at, keyCode});
  }
  // One drag: press, a midpoint, the end point, and release there.
  void drag(Point from, Point to) {
    send(Type::leftMouseDown, from);
    send(Type::leftMouseDragged, Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    send(Type::leftMouseDragged, to);
    send(Type::leftMouseUp, to);
  }
};

// Primary 1440 x 900; a 1920 x 1080 display to its right, bottoms aligned; a 1280 x 800
// display above the primary.
class PickerTest : public ::testing::Test {
protected:
  PickerTest() {
    // These rects are top-left with y growing down, while events are y-up. A region's y is
    // therefore 900 minus the selection's top.
    displays = FakeDisplayServices({{10, Rect{0, 0, 1440, 900}, 2.0},
                                    {20, Rect{1440, -180, 1920, 1080}, 1.0},
                                    {30, Rect{0, -800, 1280, 800}, 1.0}});
  }
  void pick() {
    controller.pick([this](std::optional<CaptureRegion> region) {
      ++completions;
      result = region;
    });
  }

  FakeDisplayServices displays;
  FakePlatform platform;
  // Declared after displays and platform, so its references point at members already built.
  RegionPickerController controller{displays, platform};
  int completions = 0;
  std::optional<CaptureRegion> result;
};

TEST_F(PickerTest, DragYieldsARegionClippedToTheStartScreen) {
  struct Case {
    const char* name;
    Point from, to;
    CaptureRegion expected;
  };
  // Traced: (100, 700) to (400, 500) covers y 500..700, giving region y 900 - 700 = 200. From the
  // right display, (1600, 1000) to (1200, 100) keeps x 1440..1600 and y 100..1000, giving {1440,
  // -100, 160, 900}.
  for (const Case& c : std::initializer_list<Case>{
           {"inside the primary", {100, 700}, {400, 500}, {10, {100, 200, 300, 200}, 2.0}},
           {"reversed drag", {400, 500}, {100, 700}, {10, {100, 200, 300, 200}, 2.0}},
           {"primary into the right display", {1000, 500}, {2000, 300}, {10, {1000, 400, 440, 200}, 2.0}},
           {"right display back into the primary", {1600, 1000}, {1200, 100}, {20, {1440, -100, 160, 900}, 1.0}},
           {"display above the primary", {50, 1600}, {350, 1000}, {30, {50, -700, 300, 600}, 1.0}},
           {"fractional points", {10.5, 700.25}, {311.2, 499.5}, {10, {10.5, 199.75, 300.7, 200.75}, 2.0}},
       }) {
    completions = 0;
    pick();
    platform.drag(c.from, c.to);
    EXPECT_EQ(completions, 1) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_FALSE(platform.monitor) << c.name;
    EXPECT_EQ(platform.cursorDepth, 0) << c.name;
    for (const auto& overlay : platform.overlays) EXPECT_FALSE(overlay->shown) << c.name;
    // Each pick makes fresh overlays, so the previous pick's overlays are dropped before the next
    // case.
    platform.overlays.clear();
  }
}

TEST_F(PickerTest, LiveSelectionShowsOnlyOnTheStartScreen) {
  pick();
  ASSERT_EQ(platform.overlays.size(), 3u);
  auto& primary = *platform.overlays[0];
  auto& right = *platform.overlays[1];
  auto& above = *platform.overlays[2];

  platform.send(Type::leftMouseDown, Point{1000, 500});
  EXPECT_EQ(primary.selection, (Rect{1000, 500, 0, 0}));
  EXPECT_EQ(primary.chip, "0 x 0");
  // The drag to y 1500 stops at the primary's top, 900, so the height is 400. The chip drops the
  // half point.
  platform.send(Type::leftMouseDragged, Point{1300.5, 1500});
  EXPECT_EQ(primary.selection, (Rect{1000, 500, 300.5, 400})) << "clamped to the primary's top";
  EXPECT_EQ(primary.chip, "300 x 400");
  for (auto* other : {&right, &above}) {
    EXPECT_FALSE(other->selection);
    EXPECT_FALSE(other->chip);
    EXPECT_GT(other->redraws, 0);
  }

  // A drag begun on the right display shows in that display's own coordinates.
  platform.send(Type::leftMouseUp, Point{1000, 501}); // under 8 x 8: the pick goes on
  platform.send(Type::leftMouseDown, Point{1500, 100});
  platform.send(Type::leftMouseDragged, Point{1700, 40});
  // Local to the right display, whose bottom is at y-up 0: x = 1500 - 1440 = 60, and y spans
  // 40..100.
  EXPECT_EQ(right.selection, (Rect{60, 40, 200, 60}));
  EXPECT_FALSE(primary.selection);
  EXPECT_FALSE(primary.chip);
}

TEST_F(PickerTest, ClicksAndSmallSelectionsKeepThePickGoing) {
  pick();
  struct Case {
    const char* name;
    Point from, to;
  };
  // Each case is under 8 in width or height. The last starts at 1436 and is clipped at the
  // primary's right edge to 4 wide.
  for (const Case& c : std::initializer_list<Case>{{"click", {300, 300}, {300, 300}},
                                                   {"7 x 100", {300, 300}, {307, 400}},
                                                   {"100 x 7.9", {300, 300}, {400, 307.9}},
                                                   {"clipped below 8 wide", {1436, 300}, {1500, 400}}}) {
    platform.drag(c.from, c.to);
    EXPECT_EQ(completions, 0) << c.name;
    EXPECT_TRUE(platform.monitor) << c.name;
    for (const auto& overlay : platform.overlays) {
      EXPECT_TRUE(overlay->shown) << c.name;
      EXPECT_FALSE(overlay->selection) << c.name;
      EXPECT_FALSE(overlay->chip) << c.name;
    }
  }
  // A dragged event without a drag in progress does nothing.
  platform.send(Type::leftMouseDragged, Point{600, 600});
  EXPECT_FALSE(platform.overlays[0]->selection);

  platform.drag({300, 300}, {308, 308});
  EXPECT_EQ(completions, 1);
  // Exactly 8 x 8 ends the pick: y-up 300..308 gives region y 900 - 308 = 592.
  EXPECT_EQ(result, (CaptureRegion{10, {300, 592, 8, 8}, 2.0}));
}

TEST_F(PickerTest, EscapeEndsThePickWithNothing) {
  pick();
  EXPECT_EQ(platform.cursorDepth, 1);
  platform.send(Type::leftMouseDown, Point{100, 100});
  platform.send(Type::leftMouseDragged, Point{300, 300});
  // The monitor's return value tells whether the controller consumed the event.
  EXPECT_FALSE(platform.send(Type::keyDown, std::nullopt, 0)) << "other keys pass through";
  EXPECT_EQ(completions, 0);

  EXPECT_TRUE(platform.send(Type::keyDown, std::nullopt, 53)) << "Escape is swallowed";
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(result);
  EXPECT_EQ(platform.cursorDepth, 0);
  EXPECT_FALSE(platform.monitor);
  for (const auto& overlay : platform.overlays) EXPECT_FALSE(overlay->shown);
  EXPECT_FALSE(controller.isPicking());
}

TEST_F(PickerTest, ASecondPickEndsTheFirstWithNothing) {
  std::vector<std::optional<CaptureRegion>> first, second;
  controller.pick([&](auto region) { first.push_back(region); });
  // Copied now, because the second pick adds its own overlays to the platform's list.
  auto firstOverlays = platform.overlays;
  controller.pick([&](auto region) { second.push_back(region); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0]);
  EXPECT_TRUE(second.empty());
  for (const auto& overlay : firstOverlays) EXPECT_FALSE(overlay->shown);
  EXPECT_EQ(platform.cursorDepth, 1) << "one crosshair on the stack, not two";

  platform.drag({100, 700}, {400, 500});
  EXPECT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], (CaptureRegion{10, {100, 200, 300, 200}, 2.0}));
}

TEST_F(PickerTest, KeyWindowFollowsTheMouseAndMissingLocationsUseIt) {
  platform.mouse = Point{2000, 500};
  pick();
  EXPECT_FALSE(platform.overlays[0]->key);
  // The overlay under the mouse at (2000, 500), which belongs to display 20, becomes key.
  EXPECT_TRUE(platform.overlays[1]->key);

  // With no location, the controller asks the platform for the mouse. Down at (2000, 500) and up
  // at (2100, 600) give y 900 - 600 = 300 and a 100 x 100 region.
  platform.send(Type::leftMouseDown, std::nullopt);
  platform.mouse = Point{2100, 600};
  platform.send(Type::leftMouseUp, std::nullopt);
  EXPECT_EQ(result, (CaptureRegion{20, {2000, 300, 100, 100}, 1.0}));
}

TEST_F(PickerTest, NoScreensEndsAtOnce) {
  // With no displays, the callback runs inside pick itself with nothing, and no cursor or monitor
  // is left behind.
  displays.displays.clear();
  pick();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(result);
  EXPECT_EQ(platform.cursorDepth, 0);
  EXPECT_FALSE(platform.monitor);
}

TEST(PickerLifetime, MonitorPassesEventsOnceTheControllerIsGone) {
  FakeDisplayServices displays({{1, Rect{0, 0, 800, 600}}});
  FakePlatform platform;
  {
    RegionPickerController controller(displays, platform);
    controller.pick([](auto) {});
  }
  EXPECT_FALSE(platform.monitor) << "the monitor is removed with the controller";
  EXPECT_EQ(platform.cursorDepth, 0);
  // The kept copy still runs, but it returns false for Escape once the controller is destroyed.
  EXPECT_FALSE(platform.lastMonitor(PickerEvent{Type::keyDown, std::nullopt, 53}));
}

TEST(PickerGeometry, SizeChipTextShowsWholePoints) {
  // Sizes are cut to whole points, not rounded.
  EXPECT_EQ(geometry::sizeChipText(Rect{0, 0, 300.7, 199.99}), "300 x 199");
  EXPECT_EQ(geometry::sizeChipText(Rect{}), "0 x 0");
}

// Bounds 1440 x 900 (y up); the chip text measures 50 x 14, so the chip is 66 x 22.
TEST(PickerGeometry, SizeChipStaysNearTheSelectionAndInsideTheView) {
  const Rect bounds{0, 0, 1440, 900};
  const Size text{49.3, 13.2};
  struct Case {
    const char* name;
    Rect selection;
    Rect chip;
  };
  // In these cases the chip's bottom sits 6 above the selection's top (300 + 6 = 306). When placed
  // below, its top sits 6 under the selection's bottom (700 - 6 - 22 = 672). x stays at least 4
  // inside each side (1440 - 4 - 66 = 1370).
  for (const Case& c : std::initializer_list<Case>{
           {"above the selection", {100, 100, 300, 200}, {100, 306, 66, 22}},
           {"top edge: below the selection", {100, 700, 300, 190}, {100, 672, 66, 22}},
           {"just fits above, then kept 4 inside", {100, 672, 300, 200}, {100, 874, 66, 22}},
           {"one point higher: below", {100, 673, 300, 200}, {100, 645, 66, 22}},
           {"left edge: 4 points in", {0, 100, 300, 200}, {4, 306, 66, 22}},
           {"right edge: 4 points in", {1420, 100, 20, 200}, {1370, 306, 66, 22}},
           {"full screen: below clamps to the bottom", {0, 0, 1440, 900}, {4, 4, 66, 22}},
           {"bottom edge, tall: top wins", {500, 0, 100, 890}, {500, 4, 66, 22}},
       })
    EXPECT_EQ(geometry::sizeChipFrame(c.selection, bounds, text), c.chip) << c.name;
}

TEST(PickerGeometry, OverlayPositionsInWindowSystemSpace) {
  // An overlay's top-left row belongs to its screen, the row below its bottom does not.
  const Rect primary{0, 0, 1280, 800}, above{-100, 800, 1024, 768};
  // x keeps its offset and y becomes frame.y + frame.height - y. So (10, 20) on above gives (-90,
  // 800 + 768 - 20 = 1548).
  EXPECT_EQ(geometry::fromTopLeft(Point{100, 0}, primary), (Point{100, 800}));
  EXPECT_EQ(geometry::fromTopLeft(Point{10, 20}, above), (Point{-90, 1548}));
  EXPECT_TRUE(geometry::screenContains(primary, geometry::fromTopLeft(Point{0, 0}, primary)));
  EXPECT_TRUE(geometry::screenContains(primary, geometry::fromTopLeft(Point{1279, 799}, primary)));
  // Row 800 maps to y 0, the screen's bottom edge, which is excluded. Column 1280 is likewise
  // outside.
  EXPECT_FALSE(geometry::screenContains(primary, geometry::fromTopLeft(Point{0, 800}, primary)));
  EXPECT_FALSE(geometry::screenContains(primary, geometry::fromTopLeft(Point{1280, 5}, primary)));
  // Mirrors the rect inside a height of 100: 100 - 20 - 40 = 40.
  EXPECT_EQ(geometry::flipped(Rect{10, 20, 30, 40}, 100), (Rect{10, 40, 30, 40}));
}

} // namespace
} // namespace ombrino
