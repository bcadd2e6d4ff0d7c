#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>

#include <cstdint>
#include <optional>

namespace ombrino {

// What the tray icon shows, drawn by the app so that no icon theme is needed.
struct MenuIconLook {
  enum class Glyph { viewfinder, viewfinderWithRectangle, capturing, warning };
  Glyph glyph = Glyph::viewfinder;
  std::optional<int64_t> count; // drawn on the icon when set
  bool hasUpdate = false;       // the 6 x 6 point dot over the top-right corner
  bool darkPanel = false;       // the panel behind the icon is dark

  friend bool operator==(const MenuIconLook&, const MenuIconLook&) = default;
};

// The icon at a logical size (points) and device-pixel ratio; a square image of
// size x dpr pixels whose device-pixel ratio is dpr.
QImage renderMenuIcon(const MenuIconLook& look, int logicalSize, qreal dpr);
// An icon that draws itself afresh for every requested size and ratio, so it stays crisp.
QIcon menuIcon(const MenuIconLook& look);

// The text drawn on the icon: the count, shortened to "99+" when it would not fit.
QString iconCountText(int64_t count);
// The colour of the update dot.
QColor updateDotColor();

} // namespace ombrino
