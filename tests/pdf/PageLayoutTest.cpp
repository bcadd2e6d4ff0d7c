/*
 * Tests the page geometry, the font metrics and the header texts of PageLayout by building layouts
 * from synthetic captures and comparing them with hand-worked point values. A4 sizes and an
 * 18-point margin are assumed throughout. Text positions are derived from the same Helvetica
 * widths that the first test pins down, so a metric change shows up in both places.
 */
#include "core/pdf/PageLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrino {
namespace {

using namespace std::chrono;

// Only the size, scale and time vary between tests; the other capture fields are fixed
// placeholders.
Capture capture(int64_t width, int64_t height, double scale, Instant at = sys_days{2026y / 9 / 1} + 8h) {
  return Capture{Uuid::random(), 1, "001-00000000.png", width, height, scale, at};
}

// Every field is compared within 1e-9, because the layout is computed in doubles and values such
// as 745⅓ are not exact.
void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(StandardFontMetrics, PublishedHelveticaWidthsAndVerticalMetrics) {
  using namespace StandardFontMetrics;
  // (P 667 + A 722 + S 667 + S 667) and (F 611 + A 722 + I 278 + L 611) at 8 points, bold.
  EXPECT_DOUBLE_EQ(textWidth(StandardFont::helveticaBold, 8, "PASS"), 2723 * 8 / 1000.0);
  EXPECT_DOUBLE_EQ(textWidth(StandardFont::helveticaBold, 8, "FAIL"), 2222 * 8 / 1000.0);
  // Regular and bold differ where the AFMs do: i 222 / 278, @ 1015 / 975, quotesingle 191 / 238.
  EXPECT_EQ(glyphWidth(StandardFont::helvetica, 'i'), 222);
  EXPECT_EQ(glyphWidth(StandardFont::helveticaBold, 'i'), 278);
  EXPECT_EQ(glyphWidth(StandardFont::helvetica, '@'), 1015);
  EXPECT_EQ(glyphWidth(StandardFont::helveticaBold, '@'), 975);
  EXPECT_EQ(glyphWidth(StandardFont::helvetica, '\''), 191);
  EXPECT_EQ(glyphWidth(StandardFont::helveticaBold, '\''), 238);
  EXPECT_EQ(glyphWidth(StandardFont::helvetica, '`'), 333);
  EXPECT_DOUBLE_EQ(textWidth(StandardFont::helvetica, 10, "\u2013"), 5.56);
  // The en dash maps to its single WinAnsi byte, and the other characters pass through unchanged.
  EXPECT_EQ(winAnsi("Ombrino \u2013 (1)"), "Ombrino \x96 (1)");
  EXPECT_EQ(winAnsi("\u00e9\xF0\x9F\x98\x80"), "??");
  EXPECT_DOUBLE_EQ(ascent(StandardFont::helvetica, 9), 6.462);
  EXPECT_DOUBLE_EQ(descent(StandardFont::helvetica, 9), 1.863);
}

// The 1000x1000 case shows that a square is portrait and only a wider-than-tall capture turns
// landscape. For portrait, the header is at 842 - 18 - 26 = 798, the box is 798 - 10 - 18 = 770
// high, and the fail box is at 595 - 18 - 13 = 564, 798 + (26 - 13) / 2 = 804.5.
TEST(PageLayout, FixedGeometryOfBothOrientations) {
  struct Case {
    int64_t width, height;
    bool landscape;
    Rect page, header, box, failBox;
  };
  const Case cases[] = {
      {1200, 1600, false, {0, 0, 595, 842}, {18, 798, 559, 26}, {18, 18, 559, 770}, {564, 804.5, 13, 13}},
      {1000, 1000, false, {0, 0, 595, 842}, {18, 798, 559, 26}, {18, 18, 559, 770}, {564, 804.5, 13, 13}},
      {1001, 1000, true, {0, 0, 842, 595}, {18, 551, 806, 26}, {18, 18, 806, 523}, {811, 557.5, 13, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const PageLayout layout(capture(c.width, c.height, 2), 1, 1);
    EXPECT_EQ(layout.isLandscape, c.landscape);
    expectRect(layout.pageRect, c.page);
    expectRect(layout.headerRect, c.header);
    expectRect(layout.imageBoxRect, c.box);
    expectRect(layout.failTickBox, c.failBox);

    // Header baseline centres the 9-point regular line: (26 - 8.325) / 2 + 1.863 above the rule.
    const double baseline = c.header.y + (26 - 8.325) / 2 + 1.863;
    for (const Point& origin :
         {layout.pageNumberOrigin, layout.timestampOrigin, layout.passLabelOrigin, layout.failLabelOrigin}) {
      EXPECT_NEAR(origin.y, baseline, 1e-9);
    }
    EXPECT_NEAR(layout.pageNumberOrigin.x, 18, 1e-9);
    // 17.776 is the width of "FAIL" in 8-point bold, with an 8-point gap before the tick box.
    EXPECT_NEAR(layout.failLabelOrigin.x, c.failBox.x - 8 - 17.776, 1e-9);
    // The pass box sits 21 points before the fail label: an 8-point gap plus the 13-point box.
    expectRect(layout.passTickBox, {layout.failLabelOrigin.x - 21, c.failBox.y, 13, 13});
    EXPECT_NEAR(layout.passLabelOrigin.x, layout.passTickBox.x - 8 - 21.784, 1e-9);
  }
}

// For 2880x1800 at scale 2 the image is 1440x900 points. That is width-limited in the 806x523 box:
// 900 · 806/1440 = 503.75 high, centred at y = 18 + (523 - 503.75) / 2 = 27.625. A 150x100 image
// is smaller than the box and stays unscaled around the box centre (421, 279.5).
TEST(PageLayout, ImageIsFittedCentredAndNeverEnlarged) {
  struct Case {
    int64_t width, height;
    double scale;
    Rect image;
  };
  const Case cases[] = {
      {2880, 1800, 2, {18, 27.625, 806, 503.75}},
      {1200, 1600, 2, {18, 18 + (770 - 745.0 - 1.0 / 3) / 2, 559, 745 + 1.0 / 3}},
      {300, 200, 2, {421 - 75, 279.5 - 50, 150, 100}},
      {1000, 1000, 1, {18, 18 + (770 - 559) / 2.0, 559, 559}},
      {100, 100, 0, {297.5 - 50, 403 - 50, 100, 100}}, // a broken scale counts as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    expectRect(PageLayout(capture(c.width, c.height, c.scale), 1, 1).imageRect, c.image);
  }
  EXPECT_NEAR(PageLayout(capture(1200, 1600, 2), 1, 1).imageRect.y, 30.3333333333, 1e-9);
}

TEST(PageLayout, HeaderTextsAndPlacement) {
  const Instant newYear = sys_days{2025y / 12 / 31} + 23h + 30min;
  const PageLayout first(capture(2880, 1800, 2, newYear), 1, 12);
  EXPECT_EQ(first.pageNumberText, "1 / 12");
  // The 23:30 instant is shown in Dubai time, four hours ahead, so the date rolls into the next
  // year.
  EXPECT_EQ(first.timestampText, "1 Jan 2026, 03:30 Dubai");
  // "1 / 12" in bold 9 pt: 556 + 278 + 278 + 278 + 556 + 556 units.
  EXPECT_NEAR(first.timestampOrigin.x, 18 + 2502 * 9 / 1000.0 + 10, 1e-9);
  EXPECT_EQ(PageLayout(capture(10, 10, 1), 1, 1).pageNumberText, "1 / 1");

  // Nothing at the right end moves with the time stamp's width.
  const PageLayout other(capture(2880, 1800, 2, sys_days{2026y / 5 / 11} + 1h), 12, 12);
  EXPECT_EQ(other.passTickBox, first.passTickBox);
  EXPECT_EQ(other.passLabelOrigin, first.passLabelOrigin);
  EXPECT_LT(first.passTickBox.maxX(), first.failLabelOrigin.x);
  EXPECT_EQ(PageLayout::pageNumberFont(), (PageFont{StandardFont::helveticaBold, 9}));
  EXPECT_EQ(PageLayout::timestampFont(), (PageFont{StandardFont::helvetica, 9}));
  EXPECT_EQ(PageLayout::tickLabelFont(), (PageFont{StandardFont::helveticaBold, 8}));
}

} // namespace
} // namespace ombrino
