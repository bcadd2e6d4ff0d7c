#pragma once
#include "core/ports/HotkeyService.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace ombrino::test {

// Grants every combination neither listed in `taken` nor already grabbed, and presses
// registrations on demand.
class FakeHotkeyService final : public HotkeyService {
public:
  struct Grab {
    uint32_t keyCode, modifiers;
    HotkeyIdentifier identifier;
  };
  std::set<std::pair<uint32_t, uint32_t>> taken;
  std::map<uint64_t, Grab> grabs;
  HotkeyEventHandler handler = nullptr;
  int installs = 0;

  Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier identifier) override {
    if (taken.count({keyCode, modifiers})) return {HotkeyStatus::alreadyTaken, std::nullopt};
    for (const auto& [reference, grab] : grabs)
      if (grab.keyCode == keyCode && grab.modifiers == modifiers) return {HotkeyStatus::alreadyTaken, std::nullopt};
    grabs[nextReference_] = Grab{keyCode, modifiers, identifier};
    return {HotkeyStatus::handled, nextReference_++};
  }
  void unregisterHotkey(uint64_t reference) override { grabs.erase(reference); }
  bool installEventHandler(HotkeyEventHandler h) override {
    ++installs;
    handler = h;
    return true;
  }

  // Presses a combination the way the platform would: only grabbed ones reach the handler.
  int32_t press(uint32_t keyCode, uint32_t modifiers) {
    for (const auto& [reference, grab] : grabs)
      if (grab.keyCode == keyCode && grab.modifiers == modifiers) {
        HotkeyEvent event{grab.identifier, 0};
        return handler(&event);
      }
    return 1; // nobody grabbed it
  }

private:
  uint64_t nextReference_ = 100;
};

} // namespace ombrino::test
