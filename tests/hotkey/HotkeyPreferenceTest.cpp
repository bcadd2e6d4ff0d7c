/*
 * Checks HotkeyPreference: its compact JSON under the defaults key, falling back to the default
 * for any unusable stored value, the display strings built from glyphs, and the conversion from
 * window-system key-event flags. The modifier masks are 0x100, 0x200, 0x800 and 0x1000, and they
 * combine by OR.
 */
#include "core/hotkey/HotkeyPreference.hpp"

#include "tests/support/FakeDefaultsStore.hpp"

#include <gtest/gtest.h>

namespace ombrino {
namespace {

using test::FakeDefaultsStore;
constexpr uint32_t optionShift = 0xA00;

TEST(HotkeyPreference, StoresCompactJsonUnderTheHotkeyKey) {
  FakeDefaultsStore defaults;
  // 0x100 | 0x800 | 0x200 = 2816, written as JSON with no spaces.
  HotkeyPreference{0, 0x100 | 0x800 | 0x200}.save(defaults);
  EXPECT_EQ(defaults.data("com.plovik.ombrino.hotkey"), R"({"keyCode":0,"modifiers":2816})");
  EXPECT_EQ(HotkeyPreference::load(defaults), (HotkeyPreference{0, 2816}));
  // The default is key 19 with 2560, which is 0xA00.
  EXPECT_EQ(encodeHotkey(HotkeyPreference::defaultPreference()), R"({"keyCode":19,"modifiers":2560})");
}

TEST(HotkeyPreference, UnusableStoredValuesLoadAsTheDefault) {
  const HotkeyPreference fallback{19, optionShift};
  // Rejected in turn: zero modifiers, text that is not JSON, a missing field, a string where a
  // number belongs, a negative code, and an array instead of an object.
  for (const char* stored :
       {R"({"keyCode":0,"modifiers":0})", "not json", R"({"keyCode":5})", R"({"modifiers":512})",
        R"({"keyCode":"5","modifiers":512})", R"({"keyCode":-1,"modifiers":512})", R"([19,2560])"}) {
    FakeDefaultsStore defaults;
    defaults.setData(HotkeyPreference::defaultsKey(), stored);
    EXPECT_EQ(HotkeyPreference::load(defaults), fallback) << stored;
    EXPECT_TRUE(defaults.data(HotkeyPreference::defaultsKey())) << "a stored value is never removed";
  }
  FakeDefaultsStore empty;
  EXPECT_EQ(HotkeyPreference::load(empty), fallback);

  FakeDefaultsStore extra;
  extra.setData(HotkeyPreference::defaultsKey(), R"({"keyCode":96,"modifiers":512,"note":"x"})");
  // Keys it does not know are ignored as long as both required numbers are valid.
  EXPECT_EQ(HotkeyPreference::load(extra), (HotkeyPreference{96, 512})) << "unknown keys are ignored";
}

TEST(HotkeyPreference, DisplayStrings) {
  struct Case {
    uint32_t keyCode, modifiers;
    const char* text;
  };
  // A key code with no name shows as "Key N", as in "⌃Key 10".
  for (const Case& c : std::initializer_list<Case>{
           {19, optionShift, "⌥⇧2"},
           {0, 2816, "⌘⌥⇧A"},
           {96, 512, "⇧F5"},
           {10, 0x1000, "⌃Key 10"},
           {42, 0x1000 | 0x100, "⌘⌃\\"},
           {123, 0x800, "⌥←"},
           {126, 0x800, "⌥↑"},
           {116, 0x100, "⌘Page Up"},
           {117, 0x100, "⌘Fwd Delete"},
           {53, 0x200, "⇧Esc"},
       })
    EXPECT_EQ((HotkeyPreference{c.keyCode, c.modifiers}.displayString()), c.text);
}

TEST(HotkeyPreference, FromWindowSystemKeyEvents) {
  struct Case {
    uint16_t keyCode;
    uint64_t flags;
    std::optional<HotkeyPreference> expected;
  };
  // Flags 0x20000, 0x80000, 0x40000 and 0x100000 map to 512, 0x800, 0x1000 and 0x100. So
  // 0x100000|0x80000|0x20000 gives 2816. A modifier key pressed by itself, a key without
  // modifiers, or caps lock and function alone give no preference.
  for (const Case& c : std::initializer_list<Case>{
           {56, 0x20000, std::nullopt},               // shift key alone
           {58, 0x80000, std::nullopt},               // option key alone
           {0, 0, std::nullopt},                      // a bare key
           {0, 0x10000 | 0x800000, std::nullopt},     // caps lock and function only
           {96, 0x20000, HotkeyPreference{96, 512}},  // shift + F5
           {0, 0x40000, HotkeyPreference{0, 0x1000}}, // control alone is fine
           {0, 0x100000 | 0x80000 | 0x20000, HotkeyPreference{0, 2816}},
           {64, 0x20000, HotkeyPreference{64, 512}},
       })
    EXPECT_EQ(HotkeyPreference::fromKeyEvent(c.keyCode, c.flags), c.expected) << c.keyCode;
}

} // namespace
} // namespace ombrino
