#pragma once
#include "core/base/Geometry.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/ports/DisplayServices.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

// An input event as the picker sees it; locations in window-system space.
struct PickerEvent {
  enum class Type { leftMouseDown, leftMouseUp, leftMouseDragged, keyDown };
  Type type;
  std::optional<Point> location; // absent when it could not be placed on a screen
  uint16_t keyCode = 0;          // macOS key code of a key-down (53 = Escape)
};

// One overlay window as the controller drives it.
class PickerOverlay {
public:
  virtual ~PickerOverlay() = default;
  // Selection in the overlay's own coordinates (y up); nothing clears it.
  virtual void showSelection(const std::optional<Rect>& selectionLocalRect,
                             const std::optional<std::string>& sizeChipText) = 0;
  virtual void makeKey() = 0;
  virtual void orderOut() = 0;
};

// What the picker needs of the window system.
class PickerPlatform {
public:
  // Returns true to swallow the event.
  using EventMonitor = std::function<bool(const PickerEvent&)>;

  virtual ~PickerPlatform() = default;
  virtual Point mouseLocation() = 0;
  // A shown overlay covering the screen, in front of everything, without activating.
  virtual std::unique_ptr<PickerOverlay> makeOverlay(const Screen& screen) = 0;
  virtual void pushCrosshairCursor() = 0;
  virtual void popCursor() = 0;
  // Sees this application's input events before their windows do.
  virtual uint64_t installEventMonitor(EventMonitor monitor) = 0;
  virtual void removeEventMonitor(uint64_t token) = 0;
};

// Lets the user drag out the capture region over every screen.
class RegionPickerController {
public:
  using Completion = std::function<void(std::optional<CaptureRegion>)>;
  static constexpr uint16_t escapeKeyCode = 53;
  static constexpr double minimumSize = CaptureRegion::minimumSize;

  RegionPickerController(DisplayServices& displays, PickerPlatform& platform);
  ~RegionPickerController();
  RegionPickerController(const RegionPickerController&) = delete;
  RegionPickerController& operator=(const RegionPickerController&) = delete;

  // The completion runs exactly once, with the region or with nothing. A pick still
  // pending ends with nothing first.
  void pick(Completion completion);

  bool isPicking() const { return static_cast<bool>(completion_); }
  // Returns true when the event is swallowed.
  bool handleEvent(const PickerEvent& event);

private:
  struct Window {
    Screen coveringScreen;
    std::unique_ptr<PickerOverlay> overlay;
  };

  void presentOverlays();
  void handleMouseDown(const Point& location);
  void applyLiveSelection(const Point& current);
  void handleMouseUp(const Point& location);
  std::optional<Rect> currentClampedRect(const Point& current) const;
  // Shows the selection on the start screen's overlay and clears every other one.
  void showOnStartScreen(const std::optional<Rect>& rect, const std::optional<std::string>& chip);
  void finish(std::optional<CaptureRegion> region);

  DisplayServices& displays_;
  PickerPlatform& platform_;
  std::vector<Window> windows_;
  std::optional<uint64_t> monitor_;
  Completion completion_;
  std::optional<Point> dragStart_;
  std::optional<size_t> startScreen_; // index into windows_
  bool cursorPushed_ = false;
  // The event monitor reaches the controller only while this lives.
  std::shared_ptr<RegionPickerController*> self_;
};

} // namespace ombrino
