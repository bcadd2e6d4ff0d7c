/*
 * Works out the panel's top-left corner from the tray icon and the available area. trayEdge picks
 * the side of the area the icon is on, panelPosition puts the panel 4 pixels past the icon on that
 * side, and clampInto pulls it back inside.
 */
#include "app/tray/PanelPlacement.hpp"

#include <algorithm>

namespace ombrino {
namespace {

constexpr int gap = 4;

enum class Edge { top, bottom, left, right };

// The available area's edge the icon sits on: the one it lies beyond, else the nearest.
Edge trayEdge(const QRect& icon, const QRect& area) {
  // An icon wholly outside the area settles the edge at once. Otherwise the edge nearest its
  // centre wins, with ties going to top, then bottom, then left.
  if (icon.bottom() < area.top()) return Edge::top;
  if (icon.top() > area.bottom()) return Edge::bottom;
  if (icon.right() < area.left()) return Edge::left;
  if (icon.left() > area.right()) return Edge::right;
  QPoint c = icon.center();
  int top = c.y() - area.top(), bottom = area.bottom() - c.y();
  int left = c.x() - area.left(), right = area.right() - c.x();
  int nearest = std::min({top, bottom, left, right});
  if (nearest == top) return Edge::top;
  if (nearest == bottom) return Edge::bottom;
  return nearest == left ? Edge::left : Edge::right;
}

// When the panel is larger than the area, high falls below low and the result is low, which pins
// the panel to the area's top or left edge.
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, std::max(low, high))); }

} // namespace

QPoint panelPosition(const QRect& trayIcon, const QRect& availableArea, const QSize& panel) {
  QRect icon = trayIcon.isValid() ? trayIcon : QRect(trayIcon.topLeft(), QSize(1, 1));
  QPoint position;
  switch (trayEdge(icon, availableArea)) {
  // Take an icon at x 1800 to 1821 and y 0 to 21, above an area that starts at y 28. A 320-wide
  // panel goes to (1502, 26), and the clamp then moves it down to y 28.
  case Edge::top: position = {icon.right() + 1 - panel.width(), icon.bottom() + 1 + gap}; break;
  case Edge::bottom: position = {icon.right() + 1 - panel.width(), icon.top() - gap - panel.height()}; break;
  case Edge::left: position = {icon.right() + 1 + gap, icon.top()}; break;
  case Edge::right: position = {icon.left() - gap - panel.width(), icon.top()}; break;
  }
  // Aligned with the icon's far edge first; moved back inside when that leaves the area.
  int x = clampInto(position.x(), availableArea.left(), availableArea.right() + 1 - panel.width());
  int y = clampInto(position.y(), availableArea.top(), availableArea.bottom() + 1 - panel.height());
  return {x, y};
}

} // namespace ombrino
