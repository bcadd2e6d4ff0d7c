// The tray icon drawn for every state: whole-pixel sizes at each ratio, visible on light
// and dark panels, each state distinct, the count and the update dot where they belong.
#include "app/tray/MenuIcon.hpp"
#include "tests/ui/OffscreenApp.hpp"

#include <QPainter>
#include <gtest/gtest.h>

#include <set>

namespace ombrino {
namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::OffscreenApp);

using Glyph = MenuIconLook::Glyph;
constexpr Glyph allGlyphs[] = {Glyph::viewfinder, Glyph::viewfinderWithRectangle, Glyph::capturing, Glyph::warning};

// Pixels of the icon laid over a plain panel colour that differ clearly from that colour.
int visiblePixels(QImage icon, QColor panel) {
  icon.setDevicePixelRatio(1.0); // composed pixel for pixel
  QImage over(icon.size(), QImage::Format_RGB32);
  over.fill(panel);
  {
    QPainter painter(&over);
    painter.drawImage(0, 0, icon);
  }
  int count = 0;
  for (int y = 0; y < over.height(); ++y)
    for (int x = 0; x < over.width(); ++x) {
      QColor c = over.pixelColor(x, y);
      int diff =
          std::abs(c.red() - panel.red()) + std::abs(c.green() - panel.green()) + std::abs(c.blue() - panel.blue());
      count += diff > 200;
    }
  return count;
}

TEST(MenuIcon, EveryStateIsSizedForTheRatioAndStandsOutOnItsPanel) {
  for (qreal dpr : {1.0, 1.25, 2.0, 3.0})
    for (bool dark : {false, true})
      for (Glyph glyph : allGlyphs) {
        QImage image = renderMenuIcon({glyph, std::nullopt, false, dark}, 22, dpr);
        SCOPED_TRACE(testing::Message() << "dpr " << dpr << " dark " << dark << " glyph " << int(glyph));
        EXPECT_EQ(image.width(), qRound(22 * dpr));
        EXPECT_EQ(image.devicePixelRatio(), dpr);
        QColor panel = dark ? QColor(30, 30, 30) : QColor(235, 235, 235);
        // At least a twenty-fifth of the icon's area in clear contrast to the panel behind it.
        EXPECT_GT(visiblePixels(image, panel), image.width() * image.width() / 25);
      }
}

TEST(MenuIcon, StatesDifferFromEachOther) {
  std::set<QByteArray> seen;
  for (Glyph glyph : allGlyphs) {
    QImage image = renderMenuIcon({glyph, std::nullopt, false, false}, 22, 2.0);
    seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  EXPECT_EQ(seen.size(), std::size(allGlyphs));
}

// Crisp means strokes land on whole pixels: at ratio 2 the brackets' pixels are either
// opaque or clear, with hardly any half-covered ones.
TEST(MenuIcon, StrokesLandOnWholePixels) {
  for (qreal dpr : {1.0, 2.0}) {
    QImage image = renderMenuIcon({Glyph::viewfinder, std::nullopt, false, false}, 22, dpr);
    int partial = 0, opaque = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        // The foreground is dark; its halo is light and half transparent.
        if (c.alpha() == 255 && c.lightness() < 100)
          ++opaque;
        else if (c.alpha() > 0 && c.alpha() < 255 && c.lightness() < 100)
          ++partial;
      }
    EXPECT_GT(opaque, 0) << dpr;
    EXPECT_LT(partial, opaque / 10 + 1) << dpr;
  }
}

TEST(MenuIcon, UpdateDotSitsInTheTopRightCorner) {
  for (qreal dpr : {1.0, 2.0}) {
    QImage with = renderMenuIcon({Glyph::viewfinderWithRectangle, std::nullopt, true, false}, 22, dpr);
    QImage without = renderMenuIcon({Glyph::viewfinderWithRectangle, std::nullopt, false, false}, 22, dpr);
    int dot = qRound(6 * dpr);
    QColor centre = with.pixelColor(with.width() - dot / 2 - 1, dot / 2);
    EXPECT_EQ(centre.rgb(), updateDotColor().rgb()) << dpr;
    // Nothing else changes: the bottom-left quarter is the same.
    EXPECT_EQ(with.copy(0, with.height() / 2, with.width() / 2, with.height() / 2),
              without.copy(0, without.height() / 2, without.width() / 2, without.height() / 2));
  }
}

TEST(MenuIcon, CountIsDrawnOnTheIcon) {
  auto plain = renderMenuIcon({Glyph::viewfinderWithRectangle, std::nullopt, false, false}, 22, 1.0);
  auto one = renderMenuIcon({Glyph::viewfinderWithRectangle, int64_t(1), false, false}, 22, 1.0);
  auto many = renderMenuIcon({Glyph::viewfinderWithRectangle, int64_t(7), false, false}, 22, 1.0);
  EXPECT_NE(plain, one);
  EXPECT_NE(one, many);
  EXPECT_EQ(iconCountText(7), "7");
  EXPECT_EQ(iconCountText(99), "99");
  EXPECT_EQ(iconCountText(1000), "99+");
}

TEST(MenuIcon, IconDrawsAtTheRequestedSizeAndRatio) {
  QIcon icon = menuIcon({Glyph::warning, std::nullopt, false, false});
  QPixmap pixmap = icon.pixmap(QSize(24, 24), 2.0);
  EXPECT_EQ(pixmap.size(), QSize(48, 48));
  EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
}

} // namespace
} // namespace ombrino
