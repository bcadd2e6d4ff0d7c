#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

class DefaultsStore;

// The chosen capture combination: a macOS virtual key code and hot-key modifier bits,
// kept in that numbering everywhere (settings file, display text).
struct HotkeyPreference {
  static constexpr uint32_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;
  // Window-system modifier flags of a recorded key event.
  static constexpr uint64_t commandFlag = 0x100000, optionFlag = 0x80000, shiftFlag = 0x20000, controlFlag = 0x40000;

  uint32_t keyCode = 19; // the key 2
  uint32_t modifiers = option | shift;

  static HotkeyPreference defaultPreference() { return {}; }
  static std::string defaultsKey();

  // The stored preference, or the default when it is missing, unreadable or has no modifier.
  static HotkeyPreference load(DefaultsStore& defaults);
  void save(DefaultsStore& defaults) const;

  std::string displayString() const; // "⌥⇧2"
  static std::string keyName(uint32_t keyCode);

  // A key-down event (key code, window-system modifier flags) as a preference; nothing
  // for a modifier key alone or a key without command, option, shift or control.
  static std::optional<HotkeyPreference> fromKeyEvent(uint16_t keyCode, uint64_t modifierFlags);

  friend bool operator==(const HotkeyPreference&, const HotkeyPreference&) = default;
};

// {"keyCode":19,"modifiers":2560}
std::string encodeHotkey(const HotkeyPreference& preference);
std::optional<HotkeyPreference> decodeHotkey(std::string_view bytes);

} // namespace ombrino
