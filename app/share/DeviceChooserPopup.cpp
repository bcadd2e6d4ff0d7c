/*
 * Builds and runs a small popup for picking a share device from a list. The constructor lays out a
 * plain-text title, the device names and Send/Cancel buttons. Every way out funnels into finish: a
 * button, activating an item, Return or Escape, or the popup hiding after a click elsewhere.
 * finish emits finished once. PopupDeviceChooser::chooseDevice creates the popup and places it
 * with the static placement helper on the screen under the anchor or pointer. It then shows the
 * popup, awaits finished and maps the row back to the device vector.
 */
#include "app/share/DeviceChooserPopup.hpp"

#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace ombrino {

DeviceChooserPopup::DeviceChooserPopup(const std::vector<ShareDevice>& devices, const QString& fileName)
    : QWidget(nullptr, Qt::Popup) {
  // The popup deletes itself after close(), which is why chooseDevice holds it only through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setAccessibleName(QStringLiteral("Send with KDE Connect"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(this);
  // Plain text, so a file name containing markup characters shows exactly as typed.
  title->setTextFormat(Qt::PlainText);
  title->setText(QStringLiteral("Send %1 with KDE Connect to:").arg(fileName));
  title->setWordWrap(true);
  layout->addWidget(title);

  list_ = new QListWidget(this);
  for (const auto& device : devices) list_->addItem(device.name);
  // Send or Return with no further choice picks the first device; with an empty list the current
  // row stays -1, which the chooser treats as a cancel.
  list_->setCurrentRow(0);
  list_->setFocus();
  // Room for at most eight rows: three devices give 3 * 24 + 8 = 80 px, and twenty devices are
  // capped at 8 * 24 + 8 = 200 px with the list scrolling.
  list_->setMaximumHeight(std::min<int>(8, int(devices.size())) * 24 + 8);
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(this);
  auto* send = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  send->setDefault(true);
  layout->addWidget(buttons);

  // These paths can overlap: Send emits finished and then close() hides the popup, and the
  // resulting hideEvent's finish(-1) is dropped by the done_ guard.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { finish(list_->currentRow()); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { finish(-1); });
  connect(list_, &QListWidget::itemActivated, this, [this] { finish(list_->currentRow()); });
  setFixedWidth(280);
  adjustSize();
}

QPoint DeviceChooserPopup::placement(QRect anchor, QPoint pointer, QSize size, QRect available) {
  QPoint at = pointer;
  if (!anchor.isNull()) {
    at = QPoint(anchor.left(), anchor.bottom() + 1);
    // Flips above the anchor when there is no room below. With anchor rows 700–719, height 200 and
    // available bottom 899, y = 720 gives 720 + 200 > 900, so y becomes 700 - 200 = 500.
    if (at.y() + size.height() > available.bottom() + 1) at.setY(anchor.top() - size.height());
  }
  // The std::max keeps clamp's upper bound from falling below its lower one when the popup is
  // wider or taller than the area; in that case it sticks to the left or top edge.
  const int x = std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  const int y = std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

void DeviceChooserPopup::finish(int row) {
  // Guarantees a single finished signal per popup, whichever close path fires first.
  if (done_) return;
  done_ = true;
  emit finished(row);
  close();
}

void DeviceChooserPopup::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  finish(-1); // a popup hides itself when the user clicks elsewhere
}

void DeviceChooserPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return finish(-1);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return finish(list_->currentRow());
  QWidget::keyPressEvent(event);
}

QCoro::Task<std::optional<ShareDevice>> PopupDeviceChooser::chooseDevice(std::vector<ShareDevice> devices, QRect anchor,
                                                                         QString fileName) {
  // With nothing to choose from, no popup is shown at all.
  if (devices.empty()) co_return std::nullopt;
  QPointer<DeviceChooserPopup> popup = new DeviceChooserPopup(devices, fileName);
  const QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(anchor.isNull() ? pointer : anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // sizeHint is used because the popup has not been shown yet, so its laid-out size is the hint.
  popup->move(DeviceChooserPopup::placement(anchor, pointer, popup->sizeHint(), screen->availableGeometry()));
  popup->show();
  popup->activateWindow();
  // Suspends until the popup reports; the popup deletes itself afterwards, but the row has already
  // been delivered by value.
  const int row = co_await qCoro(popup.data(), &DeviceChooserPopup::finished);
  // -1 means cancelled; any row outside the vector is also treated as no choice.
  if (row < 0 || row >= int(devices.size())) co_return std::nullopt;
  co_return devices[size_t(row)];
}

} // namespace ombrino
