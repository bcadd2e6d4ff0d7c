#include "app/HotkeyPreference.hpp"

#include "tests/support/FakeDefaultsStore.hpp"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

using test::FakeDefaultsStore;
constexpr uint32_t optionShift = 0xA00;

TEST(HotkeyPreference, StoresCompactJsonUnderTheHotkeyKey) {
  FakeDefaultsStore defaults;
  HotkeyPreference{0, 0x100 | 0x800 | 0x200}.save(defaults);
  EXPECT_EQ(defaults.data("com.plovik.ombrino.hotkey"), R"({"keyCode":0,"modifiers":2816})");
  EXPECT_EQ(HotkeyPreference::load(defaults), (HotkeyPreference{0, 2816}));
  EXPECT_EQ(encodeHotkey(HotkeyPreference::defaultPreference()), R"({"keyCode":19,"modifiers":2560})");
}

TEST(HotkeyPreference, UnusableStoredValuesLoadAsTheDefault) {
  const HotkeyPreference fallback{19, optionShift};
  for (const char* stored : {R"({"keyCode":0,"modifiers":0})", "not json", R"({"keyCode":5})",
                             R"({"modifiers":512})", R"({"keyCode":"5","modifiers":512})",
                             R"({"keyCode":-1,"modifiers":512})", R"([19,2560])"}) {
    FakeDefaultsStore defaults;
    defaults.setData(HotkeyPreference::defaultsKey(), stored);
    EXPECT_EQ(HotkeyPreference::load(defaults), fallback) << stored;
    EXPECT_TRUE(defaults.data(HotkeyPreference::defaultsKey())) << "a stored value is never removed";
  }
  FakeDefaultsStore empty;
  EXPECT_EQ(HotkeyPreference::load(empty), fallback);

  FakeDefaultsStore extra;
  extra.setData(HotkeyPreference::defaultsKey(), R"({"keyCode":96,"modifiers":512,"note":"x"})");
  EXPECT_EQ(HotkeyPreference::load(extra), (HotkeyPreference{96, 512})) << "unknown keys are ignored";
}

TEST(HotkeyPreference, DisplayStrings) {
  struct Case {
    uint32_t keyCode, modifiers;
    const char* text;
  };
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
  for (const Case& c : std::initializer_list<Case>{
           {56, 0x20000, std::nullopt},                           // shift key alone
           {58, 0x80000, std::nullopt},                           // option key alone
           {0, 0, std::nullopt},                                  // a bare key
           {0, 0x10000 | 0x800000, std::nullopt},                 // caps lock and function only
           {96, 0x20000, HotkeyPreference{96, 512}},              // shift + F5
           {0, 0x40000, HotkeyPreference{0, 0x1000}},             // control alone is fine
           {0, 0x100000 | 0x80000 | 0x20000, HotkeyPreference{0, 2816}},
           {64, 0x20000, HotkeyPreference{64, 512}},
       })
    EXPECT_EQ(HotkeyPreference::fromKeyEvent(c.keyCode, c.flags), c.expected) << c.keyCode;
}

// Without an X connection the recorder falls back to Qt's key (what a US keyboard sends).
TEST(HotkeyPreference, FromQtKeyEvents) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<HotkeyPreference> expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Qt::Key_At, Qt::AltModifier | Qt::ShiftModifier, HotkeyPreference{19, optionShift}},
           {Qt::Key_2, Qt::AltModifier, HotkeyPreference{19, 0x800}},
           {Qt::Key_A, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier, HotkeyPreference{0, 2816}},
           {Qt::Key_F5, Qt::ShiftModifier, HotkeyPreference{96, 512}},
           {Qt::Key_F20, Qt::ControlModifier, HotkeyPreference{90, 0x1000}},
           {Qt::Key_Question, Qt::ShiftModifier | Qt::ControlModifier, HotkeyPreference{44, 0x1200}},
           {Qt::Key_Left, Qt::MetaModifier, HotkeyPreference{123, 0x100}},
           {Qt::Key_PageDown, Qt::AltModifier, HotkeyPreference{121, 0x800}},
           {Qt::Key_Backspace, Qt::AltModifier, HotkeyPreference{51, 0x800}},
           {Qt::Key_Space, Qt::ControlModifier, HotkeyPreference{49, 0x1000}},
           {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
           {Qt::Key_Alt, Qt::AltModifier, std::nullopt},
           {Qt::Key_Meta, Qt::MetaModifier, std::nullopt},
           {Qt::Key_Q, Qt::NoModifier, std::nullopt},
           {Qt::Key_VolumeUp, Qt::AltModifier, std::nullopt},
       }) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(HotkeyPreference::fromKeyEvent(event), c.expected) << std::hex << c.key;
  }
}

} // namespace
} // namespace ombrino
