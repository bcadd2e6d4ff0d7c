/*
 * Checks where the device chooser popup lands on a 1920×1080 screen for a 280×200 popup: below a
 * panel anchor, above it when there is no room below, at the pointer when there is no anchor, and
 * in every case pulled back inside the screen.
 */
#include "app/share/DeviceChooserPopup.hpp"

#include <gtest/gtest.h>

using namespace ombrino;

TEST(DeviceChooserPlacement, BelowThePanelAboveItAtTheBottomAtThePointerWithoutOneAlwaysInside) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(280, 200);
  // Each case traces the arithmetic. At the bottom, 700 − 200 gives y 500. At the right edge, x
  // 1800 + 280 overflows 1920 and is clamped to 1640. The corner pointer is clamped to 1920 − 280
  // and 1080 − 200.
  struct Case {
    const char* what;
    QRect anchor;
    QPoint pointer;
    QPoint expected;
  } cases[] = {
      {"panel at the top", QRect(1500, 0, 320, 400), {}, QPoint(1500, 400)},
      {"panel at the bottom", QRect(100, 700, 320, 380), {}, QPoint(100, 500)},
      {"panel at the right edge", QRect(1800, 30, 320, 100), {}, QPoint(1640, 130)},
      {"no panel", QRect(), QPoint(600, 500), QPoint(600, 500)},
      {"no panel, pointer in the corner", QRect(), QPoint(1910, 1075), QPoint(1640, 880)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeviceChooserPopup::placement(c.anchor, c.pointer, size, screen), c.expected) << c.what;
}
