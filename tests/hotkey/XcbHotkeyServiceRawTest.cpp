// The X adapter on its own connection, without Qt, so it also runs under the sanitizers.
#include "core/hotkey/HotkeyCenter.hpp"
#include "platform/linux/x11/XcbHotkeyService.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace ombrino {
namespace {

using test::runCommand;

// Feeds the connection's events to the service until the condition holds or 3 s pass.
bool pumpUntil(xcb_connection_t* connection, XcbHotkeyService& service, const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      service.handleEvent(event);
      std::free(event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(XcbHotkeyService, GrabsFireAndTakenCombinationsAreRefused) {
  test::XvfbServer server;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(connection));
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  {
    XcbHotkeyService service(connection);
    HotkeyCenter center(service);
    int captures = 0;
    ASSERT_TRUE(center.registerHotkey("capture", 19, 0xA00, [&] { ++captures; }));
    EXPECT_FALSE(center.registerHotkey("unknown", 10, 0xA00, [] {})) << "key code 10 has no X key";

    ASSERT_EQ(runCommand("xdotool key alt+shift+2 Num_Lock alt+shift+2 Num_Lock"), 0);
    EXPECT_TRUE(pumpUntil(connection, service, [&] { return captures == 2; }));

    // The other client cannot take what is grabbed, and what it holds is refused to us.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto tryGrab = [&](uint8_t keycode, uint16_t modifiers) {
      xcb_generic_error_t* error = xcb_request_check(
          other, xcb_grab_key_checked(other, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      std::free(error);
      return error == nullptr;
    };
    constexpr uint8_t keycodeOf2 = 11, keycodeOf3 = 12; // Xvfb's default keymap
    EXPECT_FALSE(tryGrab(keycodeOf2, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2));
    ASSERT_TRUE(tryGrab(keycodeOf3, XCB_MOD_MASK_4));
    EXPECT_FALSE(center.registerHotkey("capture", 20, 0x100, [] {}));
    EXPECT_FALSE(center.isBound("capture"));
    EXPECT_TRUE(tryGrab(keycodeOf2, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT)) << "the earlier binding stays removed";
  }
  xcb_disconnect(other);
  xcb_disconnect(connection);
}

// X lets one client grab a combination twice, but the presses would only ever reach the
// first registration: a second name for a held combination is refused like a taken one.
TEST(XcbHotkeyService, ACombinationHeldUnderOneNameIsRefusedUnderAnother) {
  test::XvfbServer server;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(connection));
  {
    XcbHotkeyService service(connection);
    HotkeyCenter center(service);
    int captures = 0, others = 0;
    ASSERT_TRUE(center.registerHotkey("capture", 19, 0xA00, [&] { ++captures; }));
    EXPECT_FALSE(center.registerHotkey("other", 19, 0xA00, [&] { ++others; }));
    EXPECT_FALSE(center.isBound("other"));
    EXPECT_TRUE(center.registerHotkey("other", 19, 0x800, [&] { ++others; })) << "other modifiers are free";
    EXPECT_TRUE(center.registerHotkey("capture", 19, 0xA00, [&] { ++captures; })) << "a name may take its own again";

    ASSERT_EQ(runCommand("xdotool key alt+shift+2"), 0);
    EXPECT_TRUE(pumpUntil(connection, service, [&] { return captures == 1; }));

    center.unregister("capture");
    int thirds = 0;
    ASSERT_TRUE(center.registerHotkey("third", 19, 0xA00, [&] { ++thirds; })) << "free again once released";
    ASSERT_EQ(runCommand("xdotool key alt+shift+2"), 0);
    EXPECT_TRUE(pumpUntil(connection, service, [&] { return thirds == 1; }));
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(others, 0);
  }
  xcb_disconnect(connection);
}

} // namespace
} // namespace ombrino
