/*
 * Hosts and paints the picker's overlay for one screen. The controller hands the view a selection
 * in y-up local coordinates. paintEvent flips it into Qt's y-down pixels, lays down the backdrop
 * or a transparent fill, dims everything outside the selection, outlines it and draws the size
 * chip. The window wraps the view in a margin-less layout, sits at the Qt geometry it is given,
 * and grabs the keyboard once it is shown.
 */
#include "app/picker/RegionPickerWindow.hpp"

#include "app/picker/PickerGeometry.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ombrino {

namespace geometry = PickerGeometry;

RegionPickerView::RegionPickerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
}

void RegionPickerView::setSelection(const std::optional<Rect>& selectionLocalRect,
                                    const std::optional<QString>& sizeChipText) {
  // An unchanged selection and chip schedule no repaint, so repeated drag events at one spot cost
  // nothing.
  if (selection_ == selectionLocalRect && chip_ == sizeChipText) return;
  selection_ = selectionLocalRect;
  chip_ = sizeChipText;
  update();
}

static QRectF toQt(const Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

void RegionPickerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double height = this->height();
  const Rect bounds{0, 0, double(width()), height};
  // Source mode replaces the previous pixels with the backdrop or with full transparency instead
  // of blending over them, so the dim never builds up from frame to frame.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (!backdrop_.isNull())
    painter.drawPixmap(rect(), backdrop_);
  else
    painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  // A selection with zero width or height counts as none: the whole screen is dimmed and no
  // outline or chip is drawn.
  bool hasSelection = selection_ && selection_->width > 0 && selection_->height > 0;
  QPainterPath dim;
  // With odd-even filling, the selection rect inside the bounds rect becomes a hole, so the
  // selection stays undimmed.
  dim.setFillRule(Qt::OddEvenFill);
  dim.addRect(toQt(bounds));
  if (hasSelection) dim.addRect(toQt(geometry::flipped(*selection_, height)));
  painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.35f));
  if (!hasSelection) return;

  // A 1-point line centred on the selection's edge.
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(toQt(geometry::flipped(*selection_, height)));

  if (!chip_) return;
  QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
  QFontMetricsF metrics(font);
  Size text{metrics.horizontalAdvance(*chip_), metrics.height()};
  Rect chip = geometry::sizeChipFrame(*selection_, bounds, text);
  QRectF chipRect = toQt(geometry::flipped(chip, height));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75f));
  // The chip is a rounded rectangle with a 4-pixel radius on a 75% opaque black fill.
  painter.drawRoundedRect(chipRect, 4, 4);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The text is inset 8 pixels at the sides and 4 at the top and bottom inside the chip.
  painter.drawText(chipRect.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignVCenter, *chip_);
}

RegionPickerWindow::RegionPickerWindow(const Screen& coveringScreen, const Rect& qtGeometry)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      screen_(coveringScreen), view_(new RegionPickerView(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Ombrino region picker");
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // The geometry is truncated to whole pixels.
  setGeometry(int(qtGeometry.x), int(qtGeometry.y), int(qtGeometry.width), int(qtGeometry.height));
}

void RegionPickerWindow::makeKey() {
  activateWindow();
  view_->setFocus();
  // The keyboard can only be grabbed once the window is mapped.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) grabKeyboard();
  });
}

void RegionPickerWindow::orderOut() {
  // The keyboard is released before hiding, so input returns to other windows.
  releaseKeyboard();
  hide();
}

} // namespace ombrino
