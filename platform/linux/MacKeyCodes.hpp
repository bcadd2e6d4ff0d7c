#pragma once
#include <cstdint>
#include <optional>

namespace ombrino {

// Stored hot keys keep macOS virtual key codes and modifier bits so that settings and
// display strings are the same on every platform; these translate them to X keysyms.
namespace MacKeyCodes {

inline constexpr uint32_t commandBit = 0x100, shiftBit = 0x200, optionBit = 0x800, controlBit = 0x1000;

// The keysym a key code stands for (lower-case letters, unshifted symbols).
std::optional<uint32_t> keysymFor(uint32_t macKeyCode);
// The key code of a keysym; upper- and lower-case letters give the same key, and the
// modifier keys themselves give codes 54 to 63.
std::optional<uint32_t> keyCodeFor(uint32_t keysym);

} // namespace MacKeyCodes
} // namespace ombrino
