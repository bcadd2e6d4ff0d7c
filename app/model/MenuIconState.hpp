#pragma once
#include <cstdint>
#include <optional>
#include <string>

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

  // The symbol each state is drawn after ("viewfinder.rectangular", ...).
  std::string symbolName() const {
    switch (kind) {
    case Kind::hasCaptures:
    case Kind::regionEmpty: return "viewfinder.rectangular";
    case Kind::noRegion: return "viewfinder";
    case Kind::capturing: return "viewfinder.circle.fill";
    case Kind::recordingMissing: break;
    }
    return "exclamationmark.triangle";
  }
  // The count beside the icon: only with captures.
  std::optional<std::string> countText() const {
    if (kind != Kind::hasCaptures) return std::nullopt;
    return std::to_string(count);
  }

  friend bool operator==(const MenuIconState&, const MenuIconState&) = default;
};

} // namespace ombrino
