/*
 * Shows the open session's captures as a row of thumbnails that scrolls sideways, or a "Nothing
 * captured yet." label when there are none. SessionStrip rebuilds the whole row on each
 * showCaptures call. Each SessionThumb asks the shared ThumbnailCache for its picture when it
 * paints, and repaints when the cache announces its path. The panel moves the keyboard focus with
 * focusThumb. A focused thumbnail emits focused, and the strip scrolls it into view. Remove
 * requests pass from the thumbnail through the strip's removeRequested signal. An event filter
 * turns wheel turns into sideways scrolling and passes key presses on past the scroll area.
 */
#include "app/tray/SessionStrip.hpp"

#include "app/tray/PanelStyle.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "core/base/DubaiTime.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ombrino {

using panel_style::thumbHeight;

namespace {

// A screen reader reads the strip as a list and each thumbnail as one of its items.
QAccessibleInterface* stripAccessible(const QString& key, QObject* object) {
  // The factory receives the namespaced class name, so these two keys match only the classes here;
  // nullptr lets Qt pick its own interface for every other widget.
  if (key == QLatin1String("ombrino::SessionThumb"))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ListItem);
  if (key == QLatin1String("ombrino::SessionStrip"))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
  return nullptr;
}

} // namespace

SessionThumb::SessionThumb(const Capture& capture, QString pngPath, ThumbnailCache& cache, QWidget* parent)
    : QWidget(parent), id_(capture.id), sequence_(capture.sequence), path_(std::move(pngPath)), cache_(cache) {
  // The manifest's pixel size gives the width before the picture is decoded.
  double aspect = capture.pixelWidth > 0 && capture.pixelHeight > 0
                      ? double(capture.pixelWidth) / double(capture.pixelHeight)
                      : 1.0;
  // A 1920 × 1080 capture gives aspect 1.78 and a width of lround(113.8) = 114. The floor of 8
  // keeps a very tall capture wide enough to point at.
  setFixedSize(std::max(8, int(std::lround(thumbHeight * aspect))), thumbHeight);
  setToolTip(QString::fromStdString(DubaiTime::stamp(capture.capturedAt)));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus); // only the panel's arrows give it the focus: Tab would walk a hundred
  setAccessibleName(QStringLiteral("Capture %1").arg(sequence_));
  setAccessibleDescription(toolTip());

  remove_ = new QPushButton(QStringLiteral("Remove"), this);
  remove_->setFlat(true);
  remove_->setCursor(Qt::ArrowCursor);
  remove_->setFocusPolicy(Qt::NoFocus); // the thumbnail keeps the focus and presses it
  remove_->setAccessibleName(QStringLiteral("Remove capture %1").arg(sequence_));
  QFont font = remove_->font();
  font.setPointSizeF(font.pointSizeF() * 0.8);
  font.setWeight(QFont::DemiBold);
  remove_->setFont(font);
  // White on translucent black, so the label reads over any picture beneath it.
  remove_->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(0,0,0,178); border: none; border-radius: 0; padding: 3px 0; }"
      "QPushButton:pressed { background: rgba(0,0,0,220); }"));
  // Hidden until the pointer enters or the focus arrives; see showRemoveButton.
  remove_->hide();
  connect(remove_, &QPushButton::clicked, this, [this] { emit removeRequested(id_); });
  // Every thumbnail hears every thumbnailReady from the shared cache, so only the one whose path
  // matches repaints.
  connect(&cache_, &ThumbnailCache::thumbnailReady, this, [this](const QString& path) {
    if (path == path_) update();
  });
}

void SessionThumb::placeRemoveButton() {
  int h = remove_->sizeHint().height();
  // A full-width band along the bottom edge, as high as the button wants.
  remove_->setGeometry(0, height() - h, width(), h);
}

// paintEvent can change the fixed size once the picture is known, so the band follows here.
void SessionThumb::resizeEvent(QResizeEvent*) { placeRemoveButton(); }

void SessionThumb::showRemoveButton(bool shown) {
  if (shown) placeRemoveButton();
  remove_->setVisible(shown);
}

void SessionThumb::enterEvent(QEnterEvent*) { showRemoveButton(true); }

// The button stays while the thumbnail holds the focus, as focusOutEvent keeps it while the
// pointer is over it.
void SessionThumb::leaveEvent(QEvent*) { showRemoveButton(hasFocus()); }

void SessionThumb::focusInEvent(QFocusEvent* event) {
  showRemoveButton(true);
  update();
  emit focused(this);
  QWidget::focusInEvent(event);
}

void SessionThumb::focusOutEvent(QFocusEvent* event) {
  showRemoveButton(underMouse());
  update();
  QWidget::focusOutEvent(event);
}

// A closing panel takes the strip with it: the next opening shows none.
void SessionThumb::hideEvent(QHideEvent* event) {
  remove_->hide();
  QWidget::hideEvent(event);
}

void SessionThumb::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
  // animateClick shows the press and then emits clicked, which the constructor turns into
  // removeRequested.
  case Qt::Key_Delete: remove_->animateClick(); return;
  default: QWidget::keyPressEvent(event); // arrows move on in the panel
  }
}

bool SessionThumb::event(QEvent* event) {
  // The default tooltip would appear at the pointer, over the picture; showTimeTip places it
  // instead.
  if (event->type() == QEvent::ToolTip) {
    showTimeTip();
    return true;
  }
  return QWidget::event(event);
}

void SessionThumb::showTimeTip() {
  QToolTip::showText(mapToGlobal(QPoint(0, 0)), toolTip(), this, rect());
  QWidget* tip = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
  if (!tip) return;
  const int gap = 4;
  // The tip's bottom edge sits 4 points above the thumbnail's top.
  QPoint above = mapToGlobal(QPoint(0, -gap - tip->height()));
  QRect area = screen() ? screen()->availableGeometry() : QRect();
  // No room above: below the picture instead, still clear of the strip along its bottom.
  QPoint place = area.isNull() || above.y() >= area.top() ? above : mapToGlobal(QPoint(0, height() + gap));
  if (!area.isNull())
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - tip->width())));
  tip->move(place);
}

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
    // Only a present but null image (failed decode or no path) turns the thumbnail square, and
    // only once; a pending decode draws grey at the manifest's width.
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
  // The badge box is the text plus 8 points across and 2 down, 3 points in from the corner.
  QRectF box(3, 3, metrics.horizontalAdvance(badge) + 8, metrics.height() + 2);
  QPainterPath rounded;
  rounded.addRoundedRect(box, 2, 2);
  painter.fillPath(rounded, QColor(0, 0, 0, 166));
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, badge);

  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1, so the 2-point pen stays inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

SessionStrip::SessionStrip(ThumbnailCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
  // The function-local static installs the accessibility factory once per process, however many
  // strips are built.
  static const bool accessible = [] {
    QAccessible::installFactory(stripAccessible);
    return true;
  }();
  (void)accessible;
  setAccessibleName(QStringLiteral("Captures"));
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
  // With the row not resizable and its layout fixed to its size hint, the row keeps its full width
  // and the scroll area only shows part of it. No scroll bars are shown; scrolling comes from the
  // wheel filter and ensureWidgetVisible.
  scroller_->setWidgetResizable(false);
  scroller_->viewport()->setAutoFillBackground(false);
  // The viewport receives the wheel events and the scroll area itself the key presses, so both are
  // filtered.
  scroller_->viewport()->installEventFilter(this);
  scroller_->installEventFilter(this);
  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  rowLayout_ = new QHBoxLayout(row_);
  rowLayout_->setContentsMargins(0, 0, 0, 0);
  rowLayout_->setSpacing(6);
  rowLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
  scroller_->setWidget(row_);
  layout->addWidget(scroller_);
  // Shown by showCaptures once there are captures.
  scroller_->hide();
}

void SessionStrip::showCaptures(const std::vector<Capture>& captures, const std::filesystem::path& sessionFolder) {
  for (auto* thumb : thumbs()) {
    // Taken out of the layout first, because thumbs() walks the layout and must not return a
    // thumbnail that is about to be deleted.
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
    connect(thumb, &SessionThumb::focused, this,
            [this](SessionThumb* shown) { scroller_->ensureWidgetVisible(shown, 0, 0); });
    rowLayout_->addWidget(thumb);
  }
  // Lets the row take its new size before any ensureWidgetVisible call scrolls it.
  row_->adjustSize();
}

std::vector<SessionThumb*> SessionStrip::thumbs() const {
  std::vector<SessionThumb*> result;
  for (int i = 0; i < rowLayout_->count(); ++i)
    if (auto* thumb = qobject_cast<SessionThumb*>(rowLayout_->itemAt(i)->widget())) result.push_back(thumb);
  return result;
}

bool SessionStrip::focusThumb(int step) {
  auto all = thumbs();
  if (all.empty()) return false;
  auto current = std::find_if(all.begin(), all.end(), [](SessionThumb* thumb) { return thumb->hasFocus(); });
  // With no thumbnail focused, the first one is taken whatever the step. With 5 thumbnails, index
  // 4 focused and step +1, the index is 5, so the call returns false.
  long index = current == all.end() ? 0 : long(current - all.begin()) + step;
  if (index < 0 || index >= long(all.size())) return false;
  all[size_t(index)]->setFocus(Qt::OtherFocusReason);
  return true;
}

// A vertical wheel scrolls the row sideways, as there is nothing to scroll up and down. The
// arrows pass on to the panel, which moves the focus (and so the row) instead.
bool SessionStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroller_ && event->type() == QEvent::KeyPress) {
    // Ignored but filtered out, the arrow press skips the scroll area's own scrolling and is
    // offered to the parent widgets.
    event->ignore();
    return true;
  }
  if (watched == scroller_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A touchpad's pixel delta is used as is. Otherwise one 120-unit wheel notch moves 60 pixels.
    QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
    int step = delta.x() != 0 ? delta.x() : delta.y();
    auto* bar = scroller_->horizontalScrollBar();
    // Subtracting makes a forward (positive) turn move the row toward its start.
    bar->setValue(bar->value() - step);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace ombrino
