/*
 * Runs one region pick at a time. pick puts an overlay on every screen, pushes the crosshair
 * cursor and installs an event monitor. A mouse-down chooses the start screen, drags redraw a
 * selection measured against that screen's frame, and a mouse-up either completes with a region or
 * resets for another try. Escape, or a new pick, ends with nothing. finish tears everything down
 * in one place and runs the completion last, and the monitor reaches the controller only through a
 * weak pointer to self_.
 */
#include "app/picker/RegionPickerController.hpp"

#include "app/picker/PickerGeometry.hpp"

namespace ombrino {

namespace geometry = PickerGeometry;

RegionPickerController::RegionPickerController(DisplayServices& displays, PickerPlatform& platform)
    : displays_(displays), platform_(platform), self_(std::make_shared<RegionPickerController*>(this)) {}

RegionPickerController::~RegionPickerController() {
  // Reset first, so a monitor callback arriving during teardown fails to lock and returns false
  // instead of touching a half-destroyed controller.
  self_.reset();
  if (monitor_) platform_.removeEventMonitor(*monitor_);
  if (cursorPushed_) platform_.popCursor();
  for (auto& window : windows_) window.overlay->orderOut();
}

void RegionPickerController::pick(Completion completion) {
  // The old completion runs with nothing before the new one is stored, so each completion is
  // called once.
  if (completion_) finish(std::nullopt);
  completion_ = std::move(completion);
  presentOverlays();
}

void RegionPickerController::presentOverlays() {
  auto screens = displays_.screens();
  if (screens.empty()) {
    // No screens: the pick completes with nothing at once, before any cursor push or monitor
    // install, so finish has nothing to undo.
    finish(std::nullopt);
    return;
  }
  platform_.pushCrosshairCursor();
  cursorPushed_ = true;
  for (const auto& screen : screens) windows_.push_back(Window{screen, platform_.makeOverlay(screen)});

  Point mouse = platform_.mouseLocation();
  // The first overlay takes the keyboard when the pointer lies inside no screen frame.
  Window* key = &windows_.front();
  for (auto& window : windows_)
    if (geometry::screenContains(window.coveringScreen.frame, mouse)) {
      key = &window;
      break;
    }
  key->overlay->makeKey();

  std::weak_ptr<RegionPickerController*> weak = self_;
  monitor_ = platform_.installEventMonitor([weak](const PickerEvent& event) {
    auto self = weak.lock();
    return self ? (*self)->handleEvent(event) : false;
  });
}

bool RegionPickerController::handleEvent(const PickerEvent& event) {
  // Once finish has cleared the completion, every event passes through unswallowed.
  if (!completion_) return false;
  Point location = event.location ? *event.location : platform_.mouseLocation();
  switch (event.type) {
  // Mouse events return false so they still reach the overlay windows.
  case PickerEvent::Type::leftMouseDown: handleMouseDown(location); return false;
  case PickerEvent::Type::leftMouseUp: handleMouseUp(location); return false;
  case PickerEvent::Type::leftMouseDragged:
    if (dragStart_ && startScreen_) applyLiveSelection(location);
    return false;
  case PickerEvent::Type::keyDown:
    if (event.keyCode != escapeKeyCode) return false;
    finish(std::nullopt);
    // Only Escape is swallowed; every other key returns false before this.
    return true;
  }
  return false;
}

void RegionPickerController::handleMouseDown(const Point& location) {
  dragStart_ = location;
  startScreen_.reset();
  for (size_t i = 0; i < windows_.size(); ++i)
    if (geometry::screenContains(windows_[i].coveringScreen.frame, location)) {
      startScreen_ = i;
      break;
    }
  // A press off every screen falls back to the first screen, so the drag still has a frame to be
  // measured against.
  if (!startScreen_ && !windows_.empty()) startScreen_ = 0;
  if (!startScreen_) return;
  const Rect& frame = windows_[*startScreen_].coveringScreen.frame;
  // Local to the start screen: a press at (2000,300) on a frame at (1920,0) shows a zero-sized
  // rect at (80,300) with the chip "0 x 0".
  showOnStartScreen(Rect{location.x - frame.x, location.y - frame.y, 0, 0}, std::string("0 x 0"));
}

void RegionPickerController::applyLiveSelection(const Point& current) {
  auto rect = currentClampedRect(current);
  if (!rect) return;
  const Rect& frame = windows_[*startScreen_].coveringScreen.frame;
  showOnStartScreen(Rect{rect->x - frame.x, rect->y - frame.y, rect->width, rect->height},
                    geometry::sizeChipText(*rect));
}

void RegionPickerController::handleMouseUp(const Point& location) {
  if (!startScreen_) {
    dragStart_.reset();
    return;
  }
  auto rect = currentClampedRect(location);
  // Too small in either direction: the drag is dropped and the pick stays open for another try.
  if (rect && rect->width >= minimumSize && rect->height >= minimumSize) {
    finish(CaptureRegion::fromAppKit(*rect, windows_[*startScreen_].coveringScreen, displays_));
    return;
  }
  dragStart_.reset();
  startScreen_.reset();
  for (auto& window : windows_) window.overlay->showSelection(std::nullopt, std::nullopt);
}

std::optional<Rect> RegionPickerController::currentClampedRect(const Point& current) const {
  if (!dragStart_ || !startScreen_) return std::nullopt;
  return geometry::dragRectangle(*dragStart_, current, windows_[*startScreen_].coveringScreen.frame);
}

void RegionPickerController::showOnStartScreen(const std::optional<Rect>& rect,
                                               const std::optional<std::string>& chip) {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (startScreen_ && i == *startScreen_)
      windows_[i].overlay->showSelection(rect, chip);
    else
      windows_[i].overlay->showSelection(std::nullopt, std::nullopt);
  }
}

void RegionPickerController::finish(std::optional<CaptureRegion> region) {
  if (monitor_) platform_.removeEventMonitor(*monitor_);
  monitor_.reset();
  if (cursorPushed_) platform_.popCursor();
  cursorPushed_ = false;
  // Taken out first: ordering out may deliver events that come back here.
  auto windows = std::move(windows_);
  // A moved-from vector is only valid, not guaranteed empty, so it is cleared explicitly before
  // the overlays are ordered out.
  windows_.clear();
  for (auto& window : windows) window.overlay->orderOut();
  windows.clear();
  dragStart_.reset();
  startScreen_.reset();
  auto completion = std::move(completion_);
  // Nulled after the move so that isPicking reads false even inside the completion, which may then
  // start a new pick.
  completion_ = nullptr;
  if (completion) completion(std::move(region));
}

} // namespace ombrino
