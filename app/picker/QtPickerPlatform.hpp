#pragma once
#include "app/picker/RegionPickerController.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <map>

namespace ombrino {

class QtScreens;
class RegionPickerWindow;

// Sees every input event of the application before its windows do and hands the
// picker's ones over in window-system coordinates.
class PickerEventMonitor : public QObject {
public:
  PickerEventMonitor(PickerPlatform::EventMonitor monitor, QtScreens& screens)
      : monitor_(std::move(monitor)), screens_(screens) {}
  void stop() { monitor_ = nullptr; }

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

private:
  PickerPlatform::EventMonitor monitor_;
  QtScreens& screens_;
};

// The picker's window-system needs met with Qt: overlay widgets, the override cursor
// and an application-wide event filter.
class QtPickerPlatform final : public PickerPlatform {
public:
  explicit QtPickerPlatform(QtScreens& screens) : screens_(screens) {}
  ~QtPickerPlatform() override;

  Point mouseLocation() override;
  std::unique_ptr<PickerOverlay> makeOverlay(const Screen& screen) override;
  void pushCrosshairCursor() override;
  void popCursor() override;
  uint64_t installEventMonitor(EventMonitor monitor) override;
  void removeEventMonitor(uint64_t token) override;

  // The overlays currently shown (for tests and diagnostics).
  static std::vector<RegionPickerWindow*> visibleOverlays();
  // A full-screen window hides what is beneath it (Wayland): the overlays need a picture of
  // their screen to show it.
  static bool overlaysHideTheDesktop();
  // Pictures of the screens by display id, each painted under the dim of the next overlay
  // made for its screen.
  void setFrozenScreens(std::map<uint32_t, QImage> pictures) { frozen_ = std::move(pictures); }

private:
  QtScreens& screens_;
  std::map<uint32_t, QImage> frozen_;
  std::map<uint64_t, QPointer<PickerEventMonitor>> monitors_;
  uint64_t nextToken_ = 1;
};

} // namespace ombrino
