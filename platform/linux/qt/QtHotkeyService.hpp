#pragma once
#include "platform/linux/x11/XcbHotkeyService.hpp"

#include <QAbstractNativeEventFilter>

#include <memory>

namespace ombrino {

// Hot keys on the application's own X connection: Qt reads the grabbed presses with
// every other event and this filter hands them over on the main thread.
class QtHotkeyService final : public HotkeyService, private QAbstractNativeEventFilter {
public:
  // Nothing when the application does not run on X11 (xcb platform).
  static std::unique_ptr<QtHotkeyService> create();
  ~QtHotkeyService() override;

  Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier identifier) override {
    return xcb_.registerHotkey(keyCode, modifiers, identifier);
  }
  void unregisterHotkey(uint64_t reference) override { xcb_.unregisterHotkey(reference); }
  bool installEventHandler(HotkeyEventHandler handler) override { return xcb_.installEventHandler(handler); }

private:
  explicit QtHotkeyService(xcb_connection_t* connection);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  XcbHotkeyService xcb_;
};

} // namespace ombrino
