// Hot keys against a real X server: grabs on Xvfb, presses sent with xdotool.
#include "core/hotkey/HotkeyCenter.hpp"
#include "platform/linux/qt/QtHotkeyRecording.hpp"
#include "platform/linux/qt/QtHotkeyService.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"

#include <QTest>
#include <QWidget>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace ombrino {
namespace {

using test::commandOutput;
using test::processEventsUntil;
using test::runCommand;
using test::settle;

// gtest sets this environment up before the first test and tears it down after the last; the
// variable exists only to make the registration run at load.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtXvfbEnvironment());

// Stored key codes and masks; option | shift is 0xA00, the default preference's mask.
constexpr uint32_t key2 = 19, key3 = 20, keyA = 0;
constexpr uint32_t option = 0x800, shift = 0x200, command = 0x100, control = 0x1000;

// Another program on the same display.
class OtherClient {
public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  // A closed connection's grabs go when the server gets round to it, which under load can
  // be after the next test's first grab; releasing them with a round trip leaves no race.
  ~OtherClient() {
    // The ungrab is asynchronous; a get_input_focus round trip forces the server to process it
    // before the connection closes.
    xcb_ungrab_key(connection_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    xcb_disconnect(connection_);
  }

  // Grabs the key carrying keysym with the X modifiers; true when the server agreed.
  bool grab(uint32_t keysym, uint16_t modifiers) {
    // Only the first keycode carrying the keysym is grabbed; for '2' the keysym is the character's
    // own value.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    auto cookie =
        xcb_grab_key_checked(connection_, 1, root_, modifiers, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // The checked request waits for the server's answer, and an error means the combination is
    // already grabbed by someone else.
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }

private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

class XcbHotkeyTest : public ::testing::Test {
protected:
  void SetUp() override {
    service = QtHotkeyService::create();
    ASSERT_TRUE(service) << "not running on the xcb platform";
    center = std::make_unique<HotkeyCenter>(*service);
  }
  void TearDown() override {
    // The center is reset first because it refers to the service.
    center.reset();
    service.reset();
    QApplication::processEvents();
  }

  // ASSERT inside this void helper returns only from the helper, not from the test.
  static void press(const std::string& keys) { ASSERT_EQ(runCommand("xdotool key " + keys), 0) << keys; }

  std::unique_ptr<QtHotkeyService> service;
  std::unique_ptr<HotkeyCenter> center;
};

TEST_F(XcbHotkeyTest, ServerMapsAltAndSuperToMod1AndMod4) {
  // The service's modifier translation depends on this server mapping Alt to mod1 and Super to
  // mod4.
  std::string map = commandOutput("xmodmap -pm");
  EXPECT_NE(map.find("mod1        Alt_L"), std::string::npos) << map;
  EXPECT_NE(map.find("mod4        Super_L"), std::string::npos) << map;
}

TEST_F(XcbHotkeyTest, DefaultCombinationFiresWithAndWithoutNumLock) {
  int captures = 0, others = 0;
  auto preference = HotkeyPreference::defaultPreference();
  ASSERT_TRUE(center->registerHotkey("capture", preference.keyCode, preference.modifiers, [&] { ++captures; }));
  ASSERT_TRUE(center->registerHotkey("other", keyA, command | control, [&] { ++others; }));

  press("alt+shift+2");
  EXPECT_TRUE(processEventsUntil([&] { return captures == 1; }));

  press("Num_Lock");
  EXPECT_NE(commandOutput("xset q").find("Num Lock:    on"), std::string::npos);
  press("alt+shift+2");
  EXPECT_TRUE(processEventsUntil([&] { return captures == 2; }));
  press("Caps_Lock");
  press("alt+shift+2");
  EXPECT_TRUE(processEventsUntil([&] { return captures == 3; }));
  press("Caps_Lock Num_Lock");

  press("super+ctrl+a");
  EXPECT_TRUE(processEventsUntil([&] { return others == 1; }));
  // Any other set of modifiers is a different combination, and settle() waits because there is no
  // event to wait for.
  press("alt+2 ctrl+alt+shift+2"); // other modifiers are other combinations
  settle();
  EXPECT_EQ(captures, 3);
}

// One capture per press: a held key repeats, and the repeats do not fire again.
TEST_F(XcbHotkeyTest, HoldingTheCombinationFiresOnce) {
  int captures = 0;
  ASSERT_TRUE(center->registerHotkey("capture", key2, option | shift, [&] { ++captures; }));
  press("--delay 0 alt+shift+2");
  // Held for 1.5 s, the key autorepeats, yet the press and the hold together must fire exactly
  // twice.
  ASSERT_EQ(runCommand("xdotool keydown alt+shift+2 sleep 1.5 keyup alt+shift+2"), 0);
  settle(500);
  EXPECT_EQ(captures, 2);
  press("alt+shift+2");
  EXPECT_TRUE(processEventsUntil([&] { return captures == 3; }));
}

TEST_F(XcbHotkeyTest, CombinationOwnedByAnotherClientIsRefused) {
  OtherClient other;
  // Another client already holds Alt+Shift+2, so our grab is refused.
  ASSERT_TRUE(other.grab('2', XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
  EXPECT_FALSE(center->registerHotkey("capture", key2, option | shift, [] {}));
  EXPECT_FALSE(center->isBound("capture"));

  // Nothing of the refused attempt stays grabbed: the other lock variants are free again.
  EXPECT_TRUE(other.grab('2', XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
  EXPECT_TRUE(center->registerHotkey("capture", key3, option | shift, [] {}));
}

TEST_F(XcbHotkeyTest, ReRegisteringANameReplacesTheGrab) {
  int first = 0, second = 0;
  ASSERT_TRUE(center->registerHotkey("capture", key2, option | shift, [&] { ++first; }));
  ASSERT_TRUE(center->registerHotkey("capture", key3, control | shift, [&] { ++second; }));

  press("alt+shift+2");
  press("ctrl+shift+3");
  EXPECT_TRUE(processEventsUntil([&] { return second == 1; }));
  settle();
  EXPECT_EQ(first, 0);

  OtherClient other;
  // Replacing the name released the '2' grab and kept Ctrl+Shift on '3' grabbed.
  EXPECT_TRUE(other.grab('2', XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT)) << "the first grab was not released";
  EXPECT_FALSE(other.grab('3', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

  center->unregisterAll();
  EXPECT_TRUE(other.grab('3', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

// The settings recorder sees real X key events; they map to the stored numbering.
class Recorder : public QWidget {
public:
  // Holds the last event that converted; modifier-only presses give nothing and do not overwrite
  // it.
  std::optional<HotkeyPreference> recorded;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (auto preference = hotkeyPreferenceFrom(*event)) recorded = preference;
  }
};

TEST_F(XcbHotkeyTest, RecorderMapsX11KeyEventsToStoredCodes) {
  Recorder recorder;
  recorder.resize(200, 100);
  recorder.show();
  recorder.activateWindow();
  // The window must be active to receive the key events that xdotool sends.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));

  struct Case {
    const char* keys;
    HotkeyPreference expected;
  };
  // xdotool's "Next" is Page Down, which is stored as 121; shift with slash records as 44 plus
  // shift.
  for (const Case& c : std::initializer_list<Case>{
           {"alt+shift+2", {key2, option | shift}},
           {"shift+F5", {96, shift}},
           {"super+alt+shift+a", {keyA, command | option | shift}},
           {"ctrl+shift+slash", {44, control | shift}},
           {"alt+Left", {123, option}},
           {"ctrl+Next", {121, control}},
       }) {
    // Cleared before each press so that the wait only sees this case's event.
    recorder.recorded.reset();
    press(c.keys);
    EXPECT_TRUE(processEventsUntil([&] { return recorder.recorded.has_value(); })) << c.keys;
    EXPECT_EQ(recorder.recorded, c.expected) << c.keys;
  }
}

} // namespace
} // namespace ombrino
