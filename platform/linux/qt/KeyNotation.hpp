#pragma once
#include "core/hotkey/HotkeyPreference.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace ombrino {

// Key combinations as this desktop writes them: the stored macOS codes read as the native
// text of a QKeySequence ("Alt+Shift+2"), never as macOS glyphs.
namespace KeyNotation {

QString text(const HotkeyPreference& preference);

// The X keysym of a Qt key, and back; Latin-1 keys are their own keysyms (unshifted).
std::optional<uint32_t> keysymOfQtKey(int key);
std::optional<int> qtKeyOfKeysym(uint32_t keysym);

} // namespace KeyNotation
} // namespace ombrino
