#include "app/tray/PanelRow.hpp"

#include "app/tray/PanelStyle.hpp"

#include <QPainter>
#include <QStyleOption>

namespace ombrino {
namespace {
constexpr int verticalPadding = 3, minimumGap = 8, sidePadding = 4;
}

PanelRow::PanelRow(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRow::setTrailing(const QString& text, TrailingTone tone) {
  if (text == trailing_ && tone == tone_) return;
  trailing_ = text;
  tone_ = tone;
  updateGeometry();
  update();
}

void PanelRow::setAccent(bool accent) {
  if (accent == accent_) return;
  accent_ = accent;
  update();
}

void PanelRow::setTrailingFont(const QFont& font) {
  trailingFont_ = font;
  updateGeometry();
  update();
}

QSize PanelRow::sizeHint() const {
  QFontMetrics label(font());
  int width = label.horizontalAdvance(text()) + minimumGap + 2 * sidePadding;
  if (!trailing_.isEmpty()) width += QFontMetrics(trailingFont_.value_or(font())).horizontalAdvance(trailing_);
  return {width, label.height() + 2 * verticalPadding};
}

QSize PanelRow::minimumSizeHint() const { return {minimumGap, sizeHint().height()}; }

void PanelRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PanelRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PanelRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  if (isEnabled() && (hovered_ || isDown())) {
    QColor wash = pal.color(QPalette::Highlight);
    wash.setAlphaF(isDown() ? 0.35f : 0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect(), 4, 4);
  }
  QRect area = rect().adjusted(sidePadding, verticalPadding, -sidePadding, -verticalPadding);
  int trailingWidth = 0;
  if (!trailing_.isEmpty()) {
    QFont f = trailingFont_.value_or(font());
    painter.setFont(f);
    trailingWidth = QFontMetrics(f).horizontalAdvance(trailing_);
    QColor color = tone_ == TrailingTone::primary ? pal.color(QPalette::WindowText) : panel_style::secondary(pal);
    if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.38f);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, trailing_);
  }
  painter.setFont(font());
  QColor color = accent_ ? panel_style::accent(pal) : pal.color(QPalette::WindowText);
  // Dimmed from the text colour itself: palettes often give disabled text the same colour.
  if (!isEnabled()) color.setAlphaF(0.38f);
  painter.setPen(color);
  int labelWidth = std::max(0, area.width() - trailingWidth - (trailingWidth ? minimumGap : 0));
  QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideMiddle, labelWidth);
  painter.drawText(QRect(area.left(), area.top(), labelWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace ombrino
