#pragma once
#include "core/ports/HotkeyService.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols; // xcb_key_symbols_t

namespace ombrino {

// System-wide hot keys as passive key grabs on the root window. Each combination is
// grabbed once for every NumLock/CapsLock state, so the locks do not disable it. The
// connection belongs to the caller, who feeds its events to handleEvent on the main
// thread (Qt does that through QtHotkeyService).
class XcbHotkeyService final : public HotkeyService {
public:
  explicit XcbHotkeyService(xcb_connection_t* connection);
  ~XcbHotkeyService() override; // releases every grab it still holds
  XcbHotkeyService(const XcbHotkeyService&) = delete;
  XcbHotkeyService& operator=(const XcbHotkeyService&) = delete;

  Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier identifier) override;
  void unregisterHotkey(uint64_t reference) override;
  bool installEventHandler(HotkeyEventHandler handler) override;

  // Takes one event of the connection; true when it was a press of a registered
  // combination, which has then been passed to the handler.
  bool handleEvent(const void* xcbGenericEvent);

  // X modifier mask for macOS modifier bits (option = Mod1, command = Mod4).
  static uint16_t xModifiers(uint32_t macModifiers);

private:
  struct Grab {
    std::vector<uint8_t> keycodes;
    uint16_t modifiers;
    HotkeyIdentifier identifier;
  };

  std::vector<uint16_t> lockVariants() const;
  bool holds(const Grab& grab) const; // shares a key and the modifiers with a registration
  void ungrab(const Grab& grab);
  void readModifierMapping();

  xcb_connection_t* connection_;
  uint32_t root_ = 0;
  _XCBKeySymbols* symbols_ = nullptr;
  uint16_t numLockMask_ = 0;
  HotkeyEventHandler handler_ = nullptr;
  std::map<uint64_t, Grab> grabs_;
  // Grabbed keys now held down, and when each was last let go: a held key repeats
  // (as presses, or as release-press pairs sharing one time stamp) and fires only once.
  std::set<uint8_t> held_;
  std::map<uint8_t, uint32_t> releasedAt_;
  uint64_t nextReference_ = 1;
};

// The keysym at the first level of a keycode (the key as printed, without shift); 0 when none.
uint32_t baseKeysym(xcb_connection_t* connection, uint8_t keycode);

} // namespace ombrino
