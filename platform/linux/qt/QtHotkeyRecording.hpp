#pragma once
#include "core/hotkey/HotkeyPreference.hpp"

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace ombrino {

// The macOS key code and window-system modifier flags of a Qt key event, as
// HotkeyPreference::fromKeyEvent takes them.
struct RecordedKey {
  uint16_t keyCode;
  uint64_t modifierFlags;
};
std::optional<RecordedKey> recordedKey(const QKeyEvent& event);

// A key event of the settings window's recorder as a preference; nothing for a key that
// has no macOS key code, a modifier key alone or a key without a modifier.
std::optional<HotkeyPreference> hotkeyPreferenceFrom(const QKeyEvent& event);

} // namespace ombrino
