#include "app/tray/PanelRow.hpp"

#include "app/tray/PanelStyle.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace ombrino {
namespace {
constexpr int verticalPadding = 3, minimumGap = 8, sidePadding = 4;
}

PanelRow::PanelRow(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRow::setTrailing(const QString& text, TrailingTone tone) {
  if (text == trailing_ && tone == tone_) return;
  trailing_ = text;
  tone_ = tone;
  // A screen reader reads the label (the button's text) as the name, this as the description.
  setAccessibleDescription(text);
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

bool PanelRow::isHighlighted() const { return isEnabled() && hasFocus(); }

QRect PanelRow::trailingRect() const {
  if (trailing_.isEmpty()) return {};
  QRect area = rect().adjusted(sidePadding, verticalPadding, -sidePadding, -verticalPadding);
  int width = QFontMetrics(trailingFont_.value_or(font())).horizontalAdvance(trailing_);
  return QRect(area.right() - width + 1, area.top(), width, area.height());
}

QRect PanelRow::labelRect() const {
  QRect area = rect().adjusted(sidePadding, verticalPadding, -sidePadding, -verticalPadding);
  int trailingWidth = trailingRect().width();
  area.setWidth(std::max(0, area.width() - trailingWidth - (trailingWidth ? minimumGap : 0)));
  return area;
}

QSize PanelRow::sizeHint() const {
  QFontMetrics label(font());
  int width = label.horizontalAdvance(text()) + minimumGap + 2 * sidePadding;
  if (!trailing_.isEmpty()) width += QFontMetrics(trailingFont_.value_or(font())).horizontalAdvance(trailing_);
  // Never wider than the panel's content: a longer label (a returned file's name) is
  // shortened in the middle instead of widening the panel.
  width = std::min(width, panel_style::panelWidth - 2 * panel_style::panelPadding);
  return {width, label.height() + 2 * verticalPadding};
}

QSize PanelRow::minimumSizeHint() const { return {minimumGap, sizeHint().height()}; }

void PanelRow::enterEvent(QEnterEvent* event) {
  if (isEnabled()) setFocus(Qt::MouseFocusReason);
  QAbstractButton::enterEvent(event);
}

// The pointer leaving takes the highlight it gave; a row the keyboard chose keeps it.
void PanelRow::leaveEvent(QEvent* event) {
  if (hasFocus() && !keyboardFocus_ && window()) window()->setFocus(Qt::MouseFocusReason);
  QAbstractButton::leaveEvent(event);
}

void PanelRow::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() != Qt::MouseFocusReason;
  QAbstractButton::focusInEvent(event);
}

void PanelRow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter: animateClick(); return;
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_Left:
  case Qt::Key_Right: event->ignore(); return; // the panel moves between rows as a menu does
  default: QAbstractButton::keyPressEvent(event);
  }
}

void PanelRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  if (isHighlighted() || (isEnabled() && isDown())) {
    QColor wash = pal.color(QPalette::Highlight);
    wash.setAlphaF(isDown() ? 0.35f : 0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect(), 4, 4);
    if (keyboardFocus_ && hasFocus()) {
      // Where the keyboard is, drawn as a focus ring, not only as the pointer's wash.
      painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
  }
  if (!trailing_.isEmpty()) {
    painter.setFont(trailingFont_.value_or(font()));
    // The palette of a disabled row is already the desktop's disabled one.
    painter.setPen(tone_ == TrailingTone::primary ? pal.color(QPalette::WindowText) : panel_style::secondary(pal));
    painter.drawText(trailingRect(), Qt::AlignRight | Qt::AlignVCenter, trailing_);
  }
  painter.setFont(font());
  painter.setPen(accent_ && isEnabled() ? panel_style::accent(pal) : pal.color(QPalette::WindowText));
  QRect label = labelRect();
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text(), Qt::ElideMiddle, label.width()));
}

} // namespace ombrino
