#include "core/hotkey/HotkeyCenter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ombrino {
namespace {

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
    if (taken.count({keyCode, modifiers})) return {hotkey_status::alreadyTaken, std::nullopt};
    for (const auto& [reference, grab] : grabs)
      if (grab.keyCode == keyCode && grab.modifiers == modifiers) return {hotkey_status::alreadyTaken, std::nullopt};
    grabs[nextReference_] = Grab{keyCode, modifiers, identifier};
    return {hotkey_status::handled, nextReference_++};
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
    return 1;  // nobody grabbed it
  }

private:
  uint64_t nextReference_ = 100;
};

constexpr uint32_t key2 = 19, keyA = 0, optionShift = 0xA00, command = 0x100;

TEST(HotkeyCenter, BindsPressesToHandlersAndReplacesByName) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  ASSERT_NE(service.handler, nullptr);

  int first = 0, second = 0;
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, [&] { ++first; }));
  EXPECT_EQ(service.grabs.begin()->second.identifier, (HotkeyIdentifier{HotkeyCenter::signature, 1}));
  EXPECT_EQ(service.press(key2, optionShift), hotkey_status::handled);
  EXPECT_EQ(first, 1);

  ASSERT_TRUE(center.registerHotkey("capture", keyA, command, [&] { ++second; }));
  EXPECT_EQ(service.grabs.size(), 1u) << "the first grab must be released";
  EXPECT_EQ(service.press(key2, optionShift), 1) << "old combination still grabbed";
  EXPECT_EQ(service.press(keyA, command), hotkey_status::handled);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(HotkeyDispatchTable::shared().contains(1));
  EXPECT_EQ(center.nextNumericID(), 3u);
}

TEST(HotkeyCenter, RefusalLeavesTheNameUnboundAndKeepsTheNextID) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, [] {}));
  uint32_t next = center.nextNumericID();

  service.taken.insert({keyA, command});
  EXPECT_FALSE(center.registerHotkey("capture", keyA, command, [] {}));
  EXPECT_FALSE(center.isBound("capture"));
  EXPECT_TRUE(service.grabs.empty()) << "the earlier binding stays removed";
  EXPECT_EQ(center.nextNumericID(), next);
}

TEST(HotkeyCenter, UnregisterAllReleasesEveryGrabAndHandler) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, [] {}));
  ASSERT_TRUE(center.registerHotkey("other", keyA, command, [] {}));
  center.unregister("missing");
  center.unregisterAll();
  EXPECT_TRUE(service.grabs.empty());
  EXPECT_FALSE(center.isBound("capture"));
  EXPECT_FALSE(center.isBound("other"));
}

TEST(HotkeyCenter, HandlerStatuses) {
  EXPECT_EQ(kobaluneHotkeyHandler(nullptr), hotkey_status::notHandled);
  HotkeyEvent unreadable{std::nullopt, hotkey_status::parameterNotFound};
  EXPECT_EQ(kobaluneHotkeyHandler(&unreadable), hotkey_status::parameterNotFound);
  HotkeyEvent nobody{HotkeyIdentifier{0x1234, 987654}, 0};
  EXPECT_EQ(kobaluneHotkeyHandler(&nobody), hotkey_status::handled) << "an unknown id still counts as handled";
}

TEST(HotkeyCenter, HandlerMayReRegisterItsOwnBinding) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  int calls = 0;
  std::function<void()> handler = [&] {
    ++calls;
    center.registerHotkey("capture", key2, optionShift, handler);
  };
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, handler));
  EXPECT_EQ(service.press(key2, optionShift), hotkey_status::handled);
  EXPECT_EQ(service.press(key2, optionShift), hotkey_status::handled);
  EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace ombrino
