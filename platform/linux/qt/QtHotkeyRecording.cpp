#include "platform/linux/qt/QtHotkeyRecording.hpp"

#include "platform/linux/MacKeyCodes.hpp"
#include "platform/linux/x11/XcbHotkeyService.hpp"

#include <QGuiApplication>
#include <QKeyEvent>

#include <map>

namespace ombrino {

namespace {

// The key a US keyboard shifts to reach a symbol; Qt reports the shifted symbol.
uint32_t unshifted(uint32_t symbol) {
  static const std::map<uint32_t, uint32_t> shifted{
      {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
      {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
      {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'}};
  auto it = shifted.find(symbol);
  return it != shifted.end() ? it->second : symbol;
}

// The X keysym of a Qt key, for keys Qt does not spell as Latin-1.
std::optional<uint32_t> keysymOfQtKey(int key) {
  if (key >= 0x20 && key <= 0x7e) return unshifted(uint32_t(key));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return 0xffbe + uint32_t(key - Qt::Key_F1);
  static const std::map<int, uint32_t> special{
      {Qt::Key_Return, 0xff0d},     {Qt::Key_Enter, 0xff8d},   {Qt::Key_Tab, 0xff09},   {Qt::Key_Backtab, 0xff09},
      {Qt::Key_Backspace, 0xff08},  {Qt::Key_Escape, 0xff1b},  {Qt::Key_Help, 0xff6a},  {Qt::Key_Home, 0xff50},
      {Qt::Key_PageUp, 0xff55},     {Qt::Key_Delete, 0xffff},  {Qt::Key_End, 0xff57},   {Qt::Key_PageDown, 0xff56},
      {Qt::Key_Left, 0xff51},       {Qt::Key_Right, 0xff53},   {Qt::Key_Down, 0xff54},  {Qt::Key_Up, 0xff52},
      {Qt::Key_Shift, 0xffe1},      {Qt::Key_Control, 0xffe3}, {Qt::Key_Meta, 0xffeb},  {Qt::Key_Super_L, 0xffeb},
      {Qt::Key_Super_R, 0xffec},    {Qt::Key_Alt, 0xffe9},     {Qt::Key_AltGr, 0xfe03}, {Qt::Key_CapsLock, 0xffe5},
      {Qt::Key_Mode_switch, 0xff7e}};
  auto it = special.find(key);
  if (it != special.end()) return it->second;
  return std::nullopt;
}

} // namespace

std::optional<RecordedKey> recordedKey(const QKeyEvent& event) {
  std::optional<uint32_t> code;
  // On X11 the physical key's first-level symbol identifies it regardless of shift.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->connection() && event.nativeScanCode() > 0 && event.nativeScanCode() < 256)
    if (uint32_t keysym = baseKeysym(x11->connection(), uint8_t(event.nativeScanCode())))
      code = MacKeyCodes::keyCodeFor(keysym);
  if (!code)
    if (auto keysym = keysymOfQtKey(event.key())) code = MacKeyCodes::keyCodeFor(*keysym);
  if (!code) return std::nullopt;

  uint64_t flags = 0;
  auto modifiers = event.modifiers();
  if (modifiers & Qt::MetaModifier) flags |= HotkeyPreference::commandFlag;
  if (modifiers & Qt::AltModifier) flags |= HotkeyPreference::optionFlag;
  if (modifiers & Qt::ShiftModifier) flags |= HotkeyPreference::shiftFlag;
  if (modifiers & Qt::ControlModifier) flags |= HotkeyPreference::controlFlag;
  return RecordedKey{uint16_t(*code), flags};
}

std::optional<HotkeyPreference> hotkeyPreferenceFrom(const QKeyEvent& event) {
  auto key = recordedKey(event);
  if (!key) return std::nullopt;
  return HotkeyPreference::fromKeyEvent(key->keyCode, key->modifierFlags);
}

} // namespace ombrino
