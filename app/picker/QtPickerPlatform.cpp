#include "app/picker/QtPickerPlatform.hpp"

#include "app/picker/PickerGeometry.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerWindow.hpp"
#include "platform/linux/qt/QtHotkeyRecording.hpp"
#include "platform/linux/x11/XcbDesktop.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace ombrino {

namespace geometry = PickerGeometry;

namespace {

// The controller owns this handle; the widget itself goes with the event loop, since the
// pick may end while Qt is still delivering an event to it.
class QtOverlay final : public PickerOverlay {
public:
  explicit QtOverlay(RegionPickerWindow* window) : window_(window) {}
  ~QtOverlay() override {
    if (window_) window_->deleteLater();
  }
  void showSelection(const std::optional<Rect>& rect, const std::optional<std::string>& chip) override {
    if (!window_) return;
    std::optional<QString> text;
    if (chip) text = QString::fromStdString(*chip);
    window_->pickerView()->setSelection(rect, text);
  }
  void makeKey() override {
    if (window_) window_->makeKey();
  }
  void orderOut() override {
    if (window_) window_->orderOut();
  }

private:
  QPointer<RegionPickerWindow> window_;
};

// Positions on an overlay are taken from the overlay itself: they are in its screen's points
// even when a drag leaves it, where Qt's global ones follow Qt's own layout.
Point windowSystemLocation(QObject* receiver, const QMouseEvent& mouse, QtScreens& screens) {
  for (RegionPickerWindow* overlay : QtPickerPlatform::visibleOverlays())
    if (overlay->windowHandle() == receiver)
      return geometry::fromTopLeft(Point{mouse.position().x(), mouse.position().y()}, overlay->coveringScreen().frame);
  return screens.toWindowSystem(Point{mouse.globalPosition().x(), mouse.globalPosition().y()});
}

bool compositedDesktop() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return !x11 || XcbDesktop::compositingManagerRunning(x11->connection());
}

} // namespace

bool PickerEventMonitor::eventFilter(QObject* receiver, QEvent* event) {
  // Each input event reaches its window first and then its widgets; look at it once.
  if (!monitor_ || !receiver->isWindowType()) return false;
  std::optional<PickerEvent> picked;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseMove: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    Point at = windowSystemLocation(receiver, *mouse, screens_);
    if (event->type() == QEvent::MouseMove) {
      if (mouse->buttons() & Qt::LeftButton) picked = PickerEvent{PickerEvent::Type::leftMouseDragged, at};
    } else if (mouse->button() == Qt::LeftButton) {
      auto type =
          event->type() == QEvent::MouseButtonPress ? PickerEvent::Type::leftMouseDown : PickerEvent::Type::leftMouseUp;
      picked = PickerEvent{type, at};
    }
    break;
  }
  case QEvent::KeyPress: {
    auto* key = static_cast<QKeyEvent*>(event);
    uint16_t code = 0xffff;
    if (key->key() == Qt::Key_Escape)
      code = RegionPickerController::escapeKeyCode;
    else if (auto recorded = recordedKey(*key))
      code = recorded->keyCode;
    picked = PickerEvent{PickerEvent::Type::keyDown, std::nullopt, code};
    break;
  }
  default: break;
  }
  if (!picked) return false;
  auto monitor = monitor_; // the call may stop this monitor
  return monitor(*picked);
}

QtPickerPlatform::~QtPickerPlatform() {
  for (auto& [token, monitor] : monitors_)
    if (monitor) {
      monitor->stop();
      monitor->deleteLater();
    }
}

Point QtPickerPlatform::mouseLocation() {
  QPoint p = QCursor::pos();
  return screens_.toWindowSystem(Point{double(p.x()), double(p.y())});
}

std::unique_ptr<PickerOverlay> QtPickerPlatform::makeOverlay(const Screen& screen) {
  auto* window = new RegionPickerWindow(screen, screens_.qtGeometry(screen));
  // Without a compositing manager a translucent window shows black, not the desktop:
  // paint a snapshot of the screen taken before the overlay covers it.
  if (!compositedDesktop() && screen.displayID)
    if (QScreen* qtScreen = screens_.qtScreen(*screen.displayID))
      window->pickerView()->setBackdrop(qtScreen->grabWindow(0));
  if (overlaysHideTheDesktop()) {
    if (screen.displayID)
      if (auto picture = frozen_.extract(*screen.displayID))
        window->pickerView()->setBackdrop(QPixmap::fromImage(std::move(picture.mapped())));
    // A Wayland client cannot place its windows: each overlay is full screen on its output.
    window->winId();
    if (screen.displayID)
      if (QScreen* qtScreen = screens_.qtScreen(*screen.displayID)) window->windowHandle()->setScreen(qtScreen);
    window->showFullScreen();
  } else {
    window->show();
    window->raise();
  }
  return std::make_unique<QtOverlay>(window);
}

void QtPickerPlatform::pushCrosshairCursor() { QGuiApplication::setOverrideCursor(Qt::CrossCursor); }

void QtPickerPlatform::popCursor() { QGuiApplication::restoreOverrideCursor(); }

uint64_t QtPickerPlatform::installEventMonitor(EventMonitor monitor) {
  auto* filter = new PickerEventMonitor(std::move(monitor), screens_);
  qApp->installEventFilter(filter);
  uint64_t token = nextToken_++;
  monitors_[token] = filter;
  return token;
}

void QtPickerPlatform::removeEventMonitor(uint64_t token) {
  auto it = monitors_.find(token);
  if (it == monitors_.end()) return;
  if (PickerEventMonitor* filter = it->second) {
    qApp->removeEventFilter(filter);
    filter->stop();
    filter->deleteLater();
  }
  monitors_.erase(it);
}

bool QtPickerPlatform::overlaysHideTheDesktop() { return QGuiApplication::platformName() == "wayland"; }

std::vector<RegionPickerWindow*> QtPickerPlatform::visibleOverlays() {
  std::vector<RegionPickerWindow*> list;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = dynamic_cast<RegionPickerWindow*>(widget); window && window->isVisible()) list.push_back(window);
  return list;
}

} // namespace ombrino
