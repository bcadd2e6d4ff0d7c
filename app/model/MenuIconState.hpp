/*
 * A value type for the tray icon's state: a kind plus a capture count. Each kind has its own
 * factory, and only hasCaptures sets a nonzero count.
 */
#pragma once
#include <cstdint>

namespace ombrino {

// What the tray icon shows at a glance.
struct MenuIconState {
  enum class Kind { hasCaptures, noRegion, regionEmpty, capturing, recordingMissing };

  Kind kind = Kind::noRegion;
  int64_t count = 0; // only for hasCaptures

  static MenuIconState hasCaptures(int64_t n) { return {Kind::hasCaptures, n}; }
  static MenuIconState noRegion() { return {Kind::noRegion, 0}; }
  static MenuIconState regionEmpty() { return {Kind::regionEmpty, 0}; }
  static MenuIconState capturing() { return {Kind::capturing, 0}; }
  static MenuIconState recordingMissing() { return {Kind::recordingMissing, 0}; }

  // Compares both kind and count, so hasCaptures(2) and hasCaptures(3) differ.
  friend bool operator==(const MenuIconState&, const MenuIconState&) = default;
};

} // namespace ombrino
