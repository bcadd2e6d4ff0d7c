/*
 * Checks the Linux recording and notation paths: hotkeyPreferenceFrom turns a Qt key event into
 * the stored key code and modifier mask, and KeyNotation writes a stored preference back as
 * "Mod+Key" text. A key that can be recorded must also read back under its own name.
 */
#include "platform/linux/qt/QtHotkeyRecording.hpp"

#include "platform/linux/qt/KeyNotation.hpp"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

constexpr uint32_t optionShift = 0xA00;

// Without an X connection the recorder falls back to Qt's key (what a US keyboard sends).
TEST(QtHotkeyRecording, FromQtKeyEvents) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<HotkeyPreference> expected;
  };
  // Shifted symbols record as their base key plus shift: Key_At with Alt+Shift becomes key 19 with
  // 0xA00, and Key_Question with Shift+Ctrl becomes 44 with 0x1200. Modifier keys alone,
  // unmodified keys and keys with no stored code give nothing.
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
    // The event has no native scan code, so only the Qt key and modifiers reach the conversion.
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(hotkeyPreferenceFrom(event), c.expected) << std::hex << c.key;
  }
}

// What a person reads: the desktop's own notation, never a macOS glyph; the stored codes
// stay as they are.
TEST(KeyNotation, WritesCombinationsAsThisDesktopDoes) {
  struct Case {
    uint32_t keyCode, modifiers;
    const char* text;
  };
  // Modifiers appear in the order Meta, Ctrl, Alt, Shift, and an unnamed code shows as "Key 10".
  for (const Case& c : std::initializer_list<Case>{
           {19, optionShift, "Alt+Shift+2"},
           {0, 2816, "Meta+Alt+Shift+A"},
           {96, 512, "Shift+F5"},
           {10, 0x1000, "Ctrl+Key 10"},
           {42, 0x1000 | 0x100, "Meta+Ctrl+\\"},
           {123, 0x800, "Alt+Left"},
           {126, 0x800, "Alt+Up"},
           {116, 0x100, "Meta+PgUp"},
           {117, 0x100, "Meta+Del"},
           {51, 0x800, "Alt+Backspace"},
           {36, 0x1000, "Ctrl+Return"},
           {53, 0x200, "Shift+Esc"},
           {24, 0x800, "Alt+="},
       })
    EXPECT_EQ(KeyNotation::text(HotkeyPreference{c.keyCode, c.modifiers}).toStdString(), c.text) << c.keyCode;
}

// Every key the recorder can take reads back as a key, not as a code.
TEST(KeyNotation, EveryRecordableKeyHasAName) {
  // Each key is recorded with Alt and must come back as "Alt+<name>", never in the "Key N" form.
  for (int key : {int(Qt::Key_A), int(Qt::Key_Z), int(Qt::Key_0), int(Qt::Key_Slash), int(Qt::Key_F1), int(Qt::Key_F20),
                  int(Qt::Key_Home), int(Qt::Key_Tab), int(Qt::Key_Space)}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::AltModifier);
    auto preference = hotkeyPreferenceFrom(event);
    ASSERT_TRUE(preference) << std::hex << key;
    QString text = KeyNotation::text(*preference);
    EXPECT_TRUE(text.startsWith("Alt+")) << text.toStdString();
    EXPECT_FALSE(text.contains("Key ")) << text.toStdString();
  }
}

} // namespace
} // namespace ombrino
