#include "platform/linux/qt/QtHotkeyRecording.hpp"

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
    EXPECT_EQ(hotkeyPreferenceFrom(event), c.expected) << std::hex << c.key;
  }
}

} // namespace
} // namespace ombrino
