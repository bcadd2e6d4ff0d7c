/*
 * Exercises HotkeyCenter against FakeHotkeyService, which records grabs, can mark combinations as
 * taken and simulates presses. The tests cover replacing a binding by name, refusal,
 * unregistering, the status codes of the C-style handler, and re-registering from inside a
 * handler. The shared HotkeyDispatchTable shows whether a numeric id's handler is still present.
 */
#include "core/hotkey/HotkeyCenter.hpp"
#include "tests/support/FakeHotkeyService.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ombrino {
namespace {

using test::FakeHotkeyService;

// Key codes and modifier masks in the stored numbering; optionShift 0xA00 is option 0x800 plus
// shift 0x200.
constexpr uint32_t key2 = 19, keyA = 0, optionShift = 0xA00, command = 0x100;

TEST(HotkeyCenter, BindsPressesToHandlersAndReplacesByName) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  ASSERT_NE(service.handler, nullptr);

  int first = 0, second = 0;
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, [&] { ++first; }));
  // The first registration gets numeric id 1 under the center's signature.
  EXPECT_EQ(service.grabs.begin()->second.identifier, (HotkeyIdentifier{HotkeyCenter::signature, 1}));
  EXPECT_EQ(service.press(key2, optionShift), HotkeyStatus::handled);
  EXPECT_EQ(first, 1);

  ASSERT_TRUE(center.registerHotkey("capture", keyA, command, [&] { ++second; }));
  EXPECT_EQ(service.grabs.size(), 1u) << "the first grab must be released";
  // The fake answers 1, not handled, for a combination that nobody grabs.
  EXPECT_EQ(service.press(key2, optionShift), 1) << "old combination still grabbed";
  EXPECT_EQ(service.press(keyA, command), HotkeyStatus::handled);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // Replacing a name removes id 1's handler, and ids are never reused: after two registrations the
  // next is 3.
  EXPECT_FALSE(HotkeyDispatchTable::shared().contains(1));
  EXPECT_EQ(center.nextNumericID(), 3u);
}

TEST(HotkeyCenter, RefusalLeavesTheNameUnboundAndKeepsTheNextID) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, [] {}));
  uint32_t next = center.nextNumericID();

  // The old grab is released before the new one is tried, so a refusal leaves the name with no
  // binding at all and does not use up an id.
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
  // Unregistering a name that was never bound does nothing.
  center.unregister("missing");
  center.unregisterAll();
  EXPECT_TRUE(service.grabs.empty());
  EXPECT_FALSE(center.isBound("capture"));
  EXPECT_FALSE(center.isBound("other"));
}

TEST(HotkeyCenter, HandlerStatuses) {
  // A null event yields notHandled, an event without an identifier passes its own status through,
  // and an unknown id still counts as handled.
  EXPECT_EQ(kobaluneHotkeyHandler(nullptr), HotkeyStatus::notHandled);
  HotkeyEvent unreadable{std::nullopt, HotkeyStatus::parameterNotFound};
  EXPECT_EQ(kobaluneHotkeyHandler(&unreadable), HotkeyStatus::parameterNotFound);
  HotkeyEvent nobody{HotkeyIdentifier{0x1234, 987654}, 0};
  EXPECT_EQ(kobaluneHotkeyHandler(&nobody), HotkeyStatus::handled) << "an unknown id still counts as handled";
}

TEST(HotkeyCenter, HandlerMayReRegisterItsOwnBinding) {
  FakeHotkeyService service;
  HotkeyCenter center(service);
  int calls = 0;
  // The handler captures itself by reference and replaces its own binding while it runs; the
  // second press shows that the new binding still dispatches.
  std::function<void()> handler = [&] {
    ++calls;
    center.registerHotkey("capture", key2, optionShift, handler);
  };
  ASSERT_TRUE(center.registerHotkey("capture", key2, optionShift, handler));
  EXPECT_EQ(service.press(key2, optionShift), HotkeyStatus::handled);
  EXPECT_EQ(service.press(key2, optionShift), HotkeyStatus::handled);
  EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace ombrino
