/*
 * Draws the tray icon into a transparent square image in device pixels: renderMenuIcon sizes the
 * image, and an IconPainter draws the glyph the look names, then the count badge at the
 * bottom-right and the update dot at the top-right when asked. MenuIconEngine hands that image to
 * QIcon and renders it again for each size and ratio Qt asks for, so no pixmaps are kept. Its only
 * state is the look it copies.
 */
#include "app/tray/MenuIcon.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace ombrino {
namespace {

// Drawn in device pixels so that strokes land on whole pixels at any ratio.
class IconPainter {
public:
  // Every size comes from the pixel width. At 22 points and ratio 2 the image is 44 pixels, the
  // inset round(44 × 3 / 22) = 6, the box 32 pixels and the stroke round(44 / 14) = 3. At ratio 1
  // these are 3, 16 and 2.
  IconPainter(QImage& image, const MenuIconLook& look) : painter_(&image), look_(look) {
    pixels_ = image.width();
    painter_.setRenderHint(QPainter::Antialiasing);
    foreground_ = look.darkPanel ? QColor(242, 242, 242) : QColor(38, 38, 38);
    halo_ = look.darkPanel ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 150);
    // The symbol sits 3 points in from every edge at 22 points, leaving the corner for the dot.
    inset_ = std::round(pixels_ * 3.0 / 22.0);
    box_ = QRectF(inset_, inset_, pixels_ - 2 * inset_, pixels_ - 2 * inset_);
    stroke_ = std::max(1.0, std::round(pixels_ / 14.0));
  }

  void draw() {
    using Glyph = MenuIconLook::Glyph;
    switch (look_.glyph) {
    case Glyph::viewfinder: strokeWithHalo(brackets()); break;
    case Glyph::viewfinderWithRectangle: {
      auto path = brackets();
      path.addPath(innerRectangle());
      strokeWithHalo(path);
      break;
    }
    case Glyph::capturing: {
      strokeWithHalo(brackets());
      // The disc's radius is 24% of the box, round(16 × 0.24) = 4 pixels in a 16-pixel box; its
      // halo-coloured pen rings it the way the brackets are ringed.
      double radius = std::round(box_.width() * 0.24);
      QPointF centre = box_.center();
      painter_.setPen(QPen(halo_, 2));
      painter_.setBrush(QColor(229, 72, 77));
      painter_.drawEllipse(centre, radius, radius);
      break;
    }
    case Glyph::warning: warningTriangle(); break;
    }
    if (look_.count) countBadge(*look_.count);
    if (look_.hasUpdate) updateDot();
  }

private:
  // Offsets a coordinate so that an odd-width stroke covers whole pixels.
  double crisp(double v) const { return int(stroke_) % 2 ? std::floor(v) + 0.5 : std::round(v); }

  // Draws four corner marks, each an L from one arm's end to the corner and along the other arm,
  // with dx and dy pointing inward. An arm is 30% of the box, round(16 × 0.3) = 5 pixels. The ends
  // are pulled in by half a stroke so the square caps stay inside the box.
  QPainterPath brackets() const {
    QPainterPath path;
    double l = crisp(box_.left() + stroke_ / 2), t = crisp(box_.top() + stroke_ / 2);
    double r = crisp(box_.right() - stroke_ / 2), b = crisp(box_.bottom() - stroke_ / 2);
    double arm = std::round(box_.width() * 0.3);
    auto corner = [&](double x, double y, double dx, double dy) {
      path.moveTo(x + dx * arm, y);
      path.lineTo(x, y);
      path.lineTo(x, y + dy * arm);
    };
    corner(l, t, 1, 1);
    corner(r, t, -1, 1);
    corner(l, b, 1, -1);
    corner(r, b, -1, -1);
    return path;
  }

  QPainterPath innerRectangle() const {
    double w = std::round(box_.width() * 0.5), h = std::round(box_.height() * 0.36);
    double x = crisp(box_.left() + (box_.width() - w) / 2), y = crisp(box_.top() + (box_.height() - h) / 2);
    QPainterPath path;
    path.addRect(QRectF(x, y, w, h));
    return path;
  }

  // The halo is stroked first and 2 pixels wider, so a one-pixel rim of it shows on each side of
  // the foreground and keeps the glyph visible on light and dark panels.
  void strokeWithHalo(const QPainterPath& path) {
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(QPen(halo_, stroke_ + 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.drawPath(path);
    painter_.setPen(QPen(foreground_, stroke_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.drawPath(path);
  }

  void warningTriangle() {
    QPainterPath triangle;
    triangle.moveTo(box_.center().x(), box_.top());
    triangle.lineTo(box_.right(), box_.bottom());
    triangle.lineTo(box_.left(), box_.bottom());
    triangle.closeSubpath();
    painter_.setPen(QPen(QColor(60, 45, 0), std::max(1.0, stroke_ / 2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter_.setBrush(QColor(245, 180, 0));
    painter_.drawPath(triangle);
    double cx = std::round(box_.center().x()), w = std::max(1.0, stroke_);
    // The exclamation bar runs from 34% to 68% of the box height, and its dot, a square one bar
    // wide, starts at 76%.
    double top = box_.top() + box_.height() * 0.34, bottom = box_.top() + box_.height() * 0.68;
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(QColor(30, 24, 0));
    painter_.drawRect(QRectF(cx - w / 2, std::round(top), w, std::round(bottom - top)));
    painter_.drawRect(QRectF(cx - w / 2, std::round(box_.top() + box_.height() * 0.76), w, w));
  }

  void countBadge(int64_t count) {
    QString text = iconCountText(count);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(6, int(std::round(pixels_ * 0.42))));
    QFontMetricsF metrics(font);
    double height = std::round(metrics.ascent() + metrics.descent() * 0.5 + 2);
    // The badge is at least as tall as it is wide and never wider than the icon. Its corner radius
    // is half its height, so a single digit gets a round badge and longer text such as "99+" gets
    // a pill.
    double width =
        std::min(double(pixels_), std::max(height, std::round(metrics.horizontalAdvance(text) + height * 0.5)));
    QRectF badge(pixels_ - width, pixels_ - height, width, height);
    painter_.setPen(QPen(look_.darkPanel ? QColor(0, 0, 0, 160) : QColor(255, 255, 255, 200), 1));
    painter_.setBrush(foreground_);
    painter_.drawRoundedRect(badge, height / 2, height / 2);
    painter_.setFont(font);
    painter_.setPen(look_.darkPanel ? QColor(20, 20, 20) : QColor(255, 255, 255));
    painter_.drawText(badge, Qt::AlignCenter, text);
  }

  void updateDot() {
    // The dot is 6 of 22 points across, round(44 × 6 / 22) = 12 pixels at ratio 2, flush with the
    // top-right corner that the inset leaves free.
    double d = std::round(pixels_ * 6.0 / 22.0);
    QRectF dot(pixels_ - d, 0, d, d);
    painter_.setPen(QPen(look_.darkPanel ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 200), 1));
    painter_.setBrush(updateDotColor());
    painter_.drawEllipse(dot);
  }

  QPainter painter_;
  MenuIconLook look_;
  int pixels_ = 0;
  double inset_ = 0, stroke_ = 1;
  QRectF box_;
  QColor foreground_, halo_;
};

class MenuIconEngine : public QIconEngine {
public:
  explicit MenuIconEngine(MenuIconLook look) : look_(look) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(rect, renderMenuIcon(look_, std::min(rect.width(), rect.height()), dpr));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  // Qt asks with the size in device pixels.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
    // A scale below 1 is raised to 1. The image is drawn at ratio 1 in the requested pixels and
    // only then tagged with the scale, so a 44-pixel request at scale 2 gives a pixmap 22 points
    // across.
    scale = std::max<qreal>(scale, 1.0);
    QImage image = renderMenuIcon(look_, std::min(size.width(), size.height()), 1.0);
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(std::move(image));
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
  }
  QIconEngine* clone() const override { return new MenuIconEngine(look_); }
  QString key() const override { return QStringLiteral("ombrino-menu-icon"); }

private:
  MenuIconLook look_;
};

} // namespace

QImage renderMenuIcon(const MenuIconLook& look, int logicalSize, qreal dpr) {
  // At least one pixel, so a zero size still gives a usable image.
  int pixels = std::max(1, int(std::round(logicalSize * dpr)));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    IconPainter painter(image, look);
    painter.draw();
  }
  image.setDevicePixelRatio(dpr);
  return image;
}

QIcon menuIcon(const MenuIconLook& look) { return QIcon(new MenuIconEngine(look)); }

// 100 or more shows as "99+"; 99 shows as "99".
QString iconCountText(int64_t count) { return count > 99 ? QStringLiteral("99+") : QString::number(count); }

QColor updateDotColor() { return QColor(10, 132, 255); }

} // namespace ombrino
