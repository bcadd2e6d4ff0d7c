#include "app/settings/ElidedPathLabel.hpp"

#include <QPainter>

namespace ombrino {

ElidedPathLabel::ElidedPathLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

void ElidedPathLabel::setPath(const QString& path) {
  path_ = path;
  setText(path);
  // Escaped inside explicit rich text: a folder named like markup still reads as its name.
  setToolTip(path.isEmpty() ? QString() : QStringLiteral("<qt>") + path.toHtmlEscaped() + QStringLiteral("</qt>"));
  update();
}

// Whole folder names at both ends when any fit, the last one first; else characters. The
// start keeps at least the first real folder: the empty name before a leading "/" is none.
QString ElidedPathLabel::shownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  if (metrics.horizontalAdvance(path_) <= width) return path_;
  const QStringList parts = path_.split(QLatin1Char('/'));
  const qsizetype n = parts.size();
  const qsizetype firstHead = parts.front().isEmpty() ? 2 : 1;
  QString best;
  for (qsizetype tail = 1; tail < n; ++tail)
    for (qsizetype head = firstHead; head + tail < n; ++head) {
      QString candidate = parts.mid(0, head).join(QLatin1Char('/')) + QStringLiteral("/\u2026/") +
                          parts.mid(n - tail).join(QLatin1Char('/'));
      if (candidate.size() > best.size() && metrics.horizontalAdvance(candidate) <= width) best = candidate;
    }
  return best.isEmpty() ? metrics.elidedText(path_, Qt::ElideMiddle, width) : best;
}

QSize ElidedPathLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("/\u2026/")), QLabel::minimumSizeHint().height()};
}

// Asks for no more than the minimum: the row gives it whatever width is free.
QSize ElidedPathLabel::sizeHint() const { return minimumSizeHint(); }

void ElidedPathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace ombrino
