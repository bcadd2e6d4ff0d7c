#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>

#include <cstdlib>

namespace ombrino::panel_style {

// Sizes in points, which Qt's device-independent pixels are.
constexpr int panelWidth = 320;
constexpr int thumbHeight = 64;

// Text of lesser weight, following the palette so that it reads on light and dark.
inline QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
inline QColor accent(const QPalette& palette) {
  QColor highlight = palette.color(QPalette::Highlight);
  // A highlight too close to the window colour cannot carry text.
  int contrast = std::abs(highlight.lightness() - palette.color(QPalette::Window).lightness());
  return contrast > 60 ? highlight : palette.color(QPalette::Link);
}

// The caption font, a step below the small control font the rows use.
inline QFont caption(QFont base) {
  base.setPointSizeF(base.pointSizeF() * 0.9);
  return base;
}
// A push button with room around its text whatever the style's own margins.
inline void padButton(QAbstractButton* button, int padding = 12) {
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * padding);
}
inline QFont headline(QFont base) {
  base.setBold(true);
  return base;
}
} // namespace ombrino::panel_style
