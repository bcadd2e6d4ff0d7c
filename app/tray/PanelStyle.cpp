#include "app/tray/PanelStyle.hpp"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>

namespace ombrino::panel_style {
namespace {

double channel(double value) {
  value /= 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor over(const QColor& color, const QColor& background) {
  double a = color.alphaF();
  auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
  return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                mix(color.blue(), background.blue()));
}

// Repaints the window's legible palette when the desktop's palette changes.
class LegiblePaletteKeeper : public QObject {
public:
  explicit LegiblePaletteKeeper(QWidget* window) : QObject(window), window_(window) { apply(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::ApplicationPaletteChange) apply();
    return false;
  }

private:
  void apply() {
    window_->removeEventFilter(this);
    window_->setPalette(legiblePalette(QApplication::palette()));
    window_->installEventFilter(this);
  }
  QWidget* window_;
};

} // namespace

double contrast(const QColor& foreground, const QColor& background) {
  double a = luminance(over(foreground, background)), b = luminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor legible(const QColor& wanted, const QColor& background, const QColor& strongest, double minimum) {
  QColor start = over(wanted, background);
  if (contrast(start, background) >= minimum) return wanted;
  QColor end = over(strongest, background);
  // Mix just enough of the strongest colour in; a bisection over the share is exact enough.
  double low = 0, high = 1;
  auto mixed = [&](double share) {
    auto mix = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(mix(start.red(), end.red()), mix(start.green(), end.green()), mix(start.blue(), end.blue()));
  };
  for (int i = 0; i < 16; ++i) {
    double middle = (low + high) / 2;
    (contrast(mixed(middle), background) >= minimum ? high : low) = middle;
  }
  return mixed(high);
}

QPalette legiblePalette(const QPalette& desktop) {
  QPalette adjusted; // no role set: every other role follows the desktop
  const QColor strongest = desktop.color(QPalette::Active, QPalette::WindowText);
  // A disabled row is drawn on the enabled panel, whatever colour the desktop gives a
  // disabled window (KDE's is its button colour).
  auto background = [&](QPalette::ColorGroup group) {
    return desktop.color(group == QPalette::Disabled ? QPalette::Active : group, QPalette::Window);
  };
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    adjusted.setColor(group, QPalette::PlaceholderText,
                      legible(desktop.color(group, QPalette::PlaceholderText), background(group), strongest));
  const QColor window = background(QPalette::Disabled);
  for (auto role : {QPalette::WindowText, QPalette::Text})
    adjusted.setColor(QPalette::Disabled, role, legible(desktop.color(QPalette::Disabled, role), window, strongest));
  return adjusted;
}

void keepLegible(QWidget* window) { new LegiblePaletteKeeper(window); }

QColor accent(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  QColor highlight = palette.color(QPalette::Highlight);
  // A highlight too close to the window colour cannot carry text.
  QColor chosen = contrast(highlight, window) >= minimumTextContrast ? highlight : palette.color(QPalette::Link);
  return legible(chosen, window, palette.color(QPalette::WindowText));
}

} // namespace ombrino::panel_style
