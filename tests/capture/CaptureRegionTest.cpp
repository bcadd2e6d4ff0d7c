/*
 * Tests the conversion of picker rectangles from bottom-left screen coordinates into the global
 * top-left display space, the check that a stored region still fits an active display, and saving
 * and loading a region under a fixed defaults key. Every case runs against a fake layout of three
 * displays whose primary is 1000 points high, so each expected y can be worked out by hand. The
 * loading tests also check that a failed or unreadable load never rewrites or removes the stored
 * entry, so the region comes back once its display fits again.
 */
#include "core/capture/CaptureRegion.hpp"
#include "core/capture/RegionStore.hpp"
#include "tests/support/FakeDefaultsStore.hpp"
#include "tests/support/FakeDisplayServices.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace ombrino;
using test::FakeDisplayServices;

namespace {

// A 1000-point-high primary, a high-density display to its right and one above it.
FakeDisplayServices threeDisplays() {
  // Display 2 sits at y 200 with scale 2, and display 3 lies wholly above the primary at negative
  // y.
  return FakeDisplayServices(
      {{1, Rect{0, 0, 1600, 1000}, 1.0}, {2, Rect{1600, 200, 1440, 900}, 2.0}, {3, Rect{0, -600, 800, 600}, 1.0}});
}

} // namespace

// The flipped y is the primary's height minus the input's y and height: for the first case 1000 −
// 200 − 400 = 400, and 1000 − 1100 − 200 = −300 for the display above.
TEST(CaptureRegion, FromAppKitFlipsIntoGlobalDisplaySpace) {
  auto displays = threeDisplays();
  struct Case {
    const char* name;
    uint32_t screen;
    Rect input;
    CaptureRegion expected;
  };
  const Case cases[] = {
      {"primary", 1, Rect{100, 200, 300, 400}, {1, Rect{100, 400, 300, 400}, 1.0}},
      {"top edge of the primary", 1, Rect{0, 700, 50, 300}, {1, Rect{0, 0, 50, 300}, 1.0}},
      {"second display keeps its scale", 2, Rect{1700, 100, 200, 100}, {2, Rect{1700, 800, 200, 100}, 2.0}},
      {"display above the primary", 3, Rect{10, 1100, 100, 200}, {3, Rect{10, -300, 100, 200}, 1.0}},
      {"negative extents become magnitudes", 1, Rect{100, 200, -300, -400}, {1, Rect{100, 400, 300, 400}, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureRegion::fromAppKit(c.input, displays.screenOf(c.screen), displays), c.expected);
  }
}

TEST(CaptureRegion, FromAppKitFallsBackForMissingNumbersAndAnEmptyScreenList) {
  auto displays = threeDisplays();
  displays.mainID = 1;
  // With display 2 unnumbered, the region falls back to the main display's ID 1, even though the
  // rectangle lies on display 2.
  displays.find(2)->hasNumber = false;
  Screen numberless = displays.screens()[1];
  EXPECT_EQ(CaptureRegion::fromAppKit(Rect{1700, 100, 200, 100}, numberless, displays).displayID, 1u);

  // Without any screen listed, the given screen's own height stands in for the primary's.
  displays.listScreens = false;
  // With no screens listed, this screen's height of 900 is used for the flip: 900 − 0 − 100 = 800.
  Screen lone{Rect{0, 0, 1440, 900}, 2.0, 2};
  EXPECT_EQ(CaptureRegion::fromAppKit(Rect{0, 0, 100, 100}, lone, displays),
            (CaptureRegion{2, Rect{0, 800, 100, 100}, 2.0}));
}

TEST(CaptureRegion, IsStillValidNeedsAnActiveDisplayThatContainsTheRect) {
  auto displays = threeDisplays();
  struct Case {
    const char* name;
    CaptureRegion region;
    bool valid;
  };
  const Case cases[] = {
      {"inside", {1, Rect{100, 100, 200, 200}, 1}, true},
      {"whole display, edges shared", {1, Rect{0, 0, 1600, 1000}, 1}, true},
      {"display above, negative y", {3, Rect{0, -600, 800, 600}, 1}, true},
      {"one point past the edge", {1, Rect{1401, 0, 200, 100}, 1}, false},
      {"on another display's area", {1, Rect{1700, 300, 100, 100}, 1}, false},
      {"unknown display", {9, Rect{0, 0, 10, 10}, 1}, false},
      // No region at all: every capture of one would fail, and the picker never be offered.
      {"zero size", {1, Rect{100, 100, 0, 0}, 1}, false},
      {"negative width", {1, Rect{300, 100, -200, 200}, 1}, false},
      {"negative height", {1, Rect{100, 300, 200, -200}, 1}, false},
      {"smaller than the picker allows", {1, Rect{100, 100, 7.5, 200}, 1}, false},
      {"as small as the picker allows", {1, Rect{100, 100, 8, 8}, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.region.isStillValid(displays), c.valid);
  }
  CaptureRegion onSecond{2, Rect{1600, 200, 100, 100}, 2};
  // Even a rectangle inside the display's bounds is invalid once that display is inactive.
  displays.find(2)->active = false;
  EXPECT_FALSE(onSecond.isStillValid(displays));
}

TEST(RegionStore, PersistedRegionComesBackWhileItsDisplayFits) {
  auto displays = threeDisplays();
  test::FakeDefaultsStore defaults;
  CaptureRegion region{2, Rect{1700, 300, 400.5, 200}, 2.0};
  ASSERT_TRUE(RegionStore::persistRegion(defaults, region));
  EXPECT_EQ(defaults.data("com.plovik.ombrino.region"), encodeRegion(region));
  EXPECT_EQ(RegionStore::loadPersistedRegion(defaults, displays), region);

  // Unplugged, then back: the entry is never dropped by a failed load.
  displays.find(2)->active = false;
  // Only the display's active flag changed, and the stored bytes stay in place, so the same region
  // loads again on the next line.
  EXPECT_FALSE(RegionStore::loadPersistedRegion(defaults, displays));
  displays.find(2)->active = true;
  EXPECT_EQ(RegionStore::loadPersistedRegion(defaults, displays), region);

  // Still connected but its resolution shrank under the rectangle.
  displays.find(2)->bounds = Rect{1600, 200, 400, 300};
  // The rectangle's right edge, 1700 + 400.5, is now past the shrunk display's edge at 2000.
  EXPECT_FALSE(RegionStore::loadPersistedRegion(defaults, displays));
  EXPECT_EQ(defaults.data("com.plovik.ombrino.region"), encodeRegion(region));
}

TEST(RegionStore, UnreadableEntriesAreIgnored) {
  auto displays = threeDisplays();
  const char* stored[] = {
      "not json",
      R"({"rect":[[0,0],[10,10]],"capturedScale":1})",
      R"({"displayID":1,"capturedScale":1})",
      R"({"displayID":1,"rect":[[0,0],[10,10]]})",
      R"({"displayID":-1,"rect":[[0,0],[10,10]],"capturedScale":1})",
  };
  for (const char* bytes : stored) {
    SCOPED_TRACE(bytes);
    // A fresh store for each case, so an entry from an earlier case cannot decide the result.
    test::FakeDefaultsStore defaults;
    defaults.setData("com.plovik.ombrino.region", bytes);
    EXPECT_FALSE(RegionStore::loadPersistedRegion(defaults, displays));
    EXPECT_EQ(defaults.data("com.plovik.ombrino.region"), bytes);
  }
  test::FakeDefaultsStore empty;
  EXPECT_FALSE(RegionStore::loadPersistedRegion(empty, displays));
  // Text under the key is not the data the region is stored as.
  empty.setText("com.plovik.ombrino.region", encodeRegion({1, Rect{0, 0, 10, 10}, 1}));
  // The region has to be stored as data; text under the same key does not load, even if it holds
  // the encoded region.
  EXPECT_FALSE(RegionStore::loadPersistedRegion(empty, displays));
}

TEST(RegionStore, ARegionWithoutJsonFormIsNotStored) {
  test::FakeDefaultsStore defaults;
  RegionStore::persistRegion(defaults, {1, Rect{0, 0, 10, 10}, 1});
  auto before = defaults.data("com.plovik.ombrino.region");
  // Neither a NaN width nor an infinite scale can be written as JSON, so each save fails and the
  // earlier entry is kept.
  EXPECT_FALSE(RegionStore::persistRegion(defaults, {1, Rect{0, 0, std::numeric_limits<double>::quiet_NaN(), 10}, 1}));
  EXPECT_FALSE(RegionStore::persistRegion(defaults, {1, Rect{0, 0, 10, 10}, std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(defaults.data("com.plovik.ombrino.region"), before);
}
