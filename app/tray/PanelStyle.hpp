#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>

namespace ombrino::panel_style {

// Sizes in points, which Qt's device-independent pixels are.
constexpr int panelWidth = 320;
constexpr int panelPadding = 10;
constexpr int thumbHeight = 64;

// The least contrast any text of ours has against its background, with room for
// antialiased edges, so that what is drawn measures at least 3:1.
constexpr double minimumTextContrast = 3.5;

// The contrast ratio of two colours as WCAG defines it; a translucent colour counts as
// drawn over the other one.
double contrast(const QColor& foreground, const QColor& background);
// `wanted` when it stands out enough against `background`, else the nearest colour on the
// way to `strongest` that does.
QColor legible(const QColor& wanted, const QColor& background, const QColor& strongest,
               double minimum = minimumTextContrast);
// The desktop's palette with its lesser texts (placeholder, disabled) made legible on the
// window colour; only those roles are set, the rest follows the desktop.
QPalette legiblePalette(const QPalette& desktop);
// Gives `window` the legible palette now and again whenever the desktop's palette changes.
void keepLegible(QWidget* window);

// Text of lesser weight, following the palette so that it reads on light and dark.
inline QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
QColor accent(const QPalette& palette);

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
