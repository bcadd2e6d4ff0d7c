#include "app/tray/SessionStrip.hpp"

#include "app/tray/PanelStyle.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "core/base/DubaiTime.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace ombrino {

using panel_style::thumbHeight;

SessionThumb::SessionThumb(const Capture& capture, QString pngPath, ThumbnailCache& cache, QWidget* parent)
    : QWidget(parent), id_(capture.id), sequence_(capture.sequence), path_(std::move(pngPath)), cache_(cache) {
  // The manifest's pixel size gives the width before the picture is decoded.
  double aspect = capture.pixelWidth > 0 && capture.pixelHeight > 0
                      ? double(capture.pixelWidth) / double(capture.pixelHeight)
                      : 1.0;
  setFixedSize(std::max(8, int(std::lround(thumbHeight * aspect))), thumbHeight);
  setToolTip(QString::fromStdString(DubaiTime::stamp(capture.capturedAt)));
  setAttribute(Qt::WA_Hover);

  remove_ = new QPushButton(QStringLiteral("Remove"), this);
  remove_->setFlat(true);
  remove_->setCursor(Qt::ArrowCursor);
  QFont font = remove_->font();
  font.setPointSizeF(font.pointSizeF() * 0.8);
  font.setWeight(QFont::DemiBold);
  remove_->setFont(font);
  remove_->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(0,0,0,178); border: none; border-radius: 0; padding: 3px 0; }"
      "QPushButton:pressed { background: rgba(0,0,0,220); }"));
  remove_->hide();
  connect(remove_, &QPushButton::clicked, this, [this] { emit removeRequested(id_); });
  connect(&cache_, &ThumbnailCache::thumbnailReady, this, [this](const QString& path) {
    if (path == path_) update();
  });
}

void SessionThumb::placeRemoveButton() {
  int h = remove_->sizeHint().height();
  remove_->setGeometry(0, height() - h, width(), h);
}

void SessionThumb::resizeEvent(QResizeEvent*) { placeRemoveButton(); }

void SessionThumb::enterEvent(QEnterEvent*) {
  placeRemoveButton();
  remove_->show();
}

void SessionThumb::leaveEvent(QEvent*) { remove_->hide(); }

void SessionThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal dpr = painter.device()->devicePixelRatioF();
  auto image =
      path_.isEmpty() ? std::optional<QImage>(QImage()) : cache_.thumbnail(path_, int(std::ceil(thumbHeight * dpr)));
  if (image && !image->isNull()) {
    // The file, not the manifest, has the last word on the shape.
    int width = std::max(8, int(std::lround(double(thumbHeight) * image->width() / image->height())));
    if (width != this->width()) setFixedSize(width, thumbHeight);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), *image);
  } else {
    if (image && !unreadable_) {
      // An unreadable file keeps a 64 x 64 point square.
      unreadable_ = true;
      setFixedSize(thumbHeight, thumbHeight);
    }
    QColor grey = panel_style::secondary(palette());
    grey.setAlphaF(0.2f);
    painter.fillRect(rect(), grey);
  }

  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * 0.72);
  font.setBold(true);
  painter.setFont(font);
  QString badge = QString::number(sequence_);
  QFontMetrics metrics(font);
  QRectF box(3, 3, metrics.horizontalAdvance(badge) + 8, metrics.height() + 2);
  QPainterPath rounded;
  rounded.addRoundedRect(box, 2, 2);
  painter.fillPath(rounded, QColor(0, 0, 0, 166));
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, badge);
}

SessionStrip::SessionStrip(ThumbnailCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  empty_ = new QLabel(QStringLiteral("Nothing captured yet."), this);
  empty_->setFont(panel_style::caption(font()));
  empty_->setForegroundRole(QPalette::PlaceholderText);
  empty_->setMinimumHeight(thumbHeight);
  empty_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(empty_);

  scroller_ = new QScrollArea(this);
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setFixedHeight(thumbHeight);
  scroller_->setWidgetResizable(false);
  scroller_->viewport()->setAutoFillBackground(false);
  scroller_->viewport()->installEventFilter(this);
  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  rowLayout_ = new QHBoxLayout(row_);
  rowLayout_->setContentsMargins(0, 0, 0, 0);
  rowLayout_->setSpacing(6);
  rowLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
  scroller_->setWidget(row_);
  layout->addWidget(scroller_);
  scroller_->hide();
}

void SessionStrip::showCaptures(const std::vector<Capture>& captures, const std::filesystem::path& sessionFolder) {
  for (auto* thumb : thumbs()) {
    rowLayout_->removeWidget(thumb);
    thumb->hide();
    thumb->deleteLater(); // its own Remove click may be what led here
  }
  empty_->setVisible(captures.empty());
  scroller_->setVisible(!captures.empty());
  for (const auto& capture : captures) {
    QString path =
        sessionFolder.empty() ? QString() : QString::fromStdString((sessionFolder / capture.fileName).string());
    auto* thumb = new SessionThumb(capture, path, cache_, row_);
    connect(thumb, &SessionThumb::removeRequested, this, &SessionStrip::removeRequested);
    rowLayout_->addWidget(thumb);
  }
  row_->adjustSize();
}

std::vector<SessionThumb*> SessionStrip::thumbs() const {
  std::vector<SessionThumb*> result;
  for (int i = 0; i < rowLayout_->count(); ++i)
    if (auto* thumb = qobject_cast<SessionThumb*>(rowLayout_->itemAt(i)->widget())) result.push_back(thumb);
  return result;
}

// A vertical wheel scrolls the row sideways, as there is nothing to scroll up and down.
bool SessionStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroller_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
    int step = delta.x() != 0 ? delta.x() : delta.y();
    auto* bar = scroller_->horizontalScrollBar();
    bar->setValue(bar->value() - step);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace ombrino
