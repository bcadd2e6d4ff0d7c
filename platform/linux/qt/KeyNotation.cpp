/*
 * Converts between Qt key codes and X keysyms in both directions, and renders a stored
 * HotkeyPreference as text. text goes from the macOS code through MacKeyCodes to a keysym, then
 * through qtKeyOfKeysym to a Qt key for QKeySequence.
 */
#include "platform/linux/qt/KeyNotation.hpp"

#include "platform/linux/MacKeyCodes.hpp"

#include <QKeySequence>

#include <map>

namespace ombrino::KeyNotation {
namespace {

// The key a US keyboard shifts to reach a symbol; Qt reports the shifted symbol.
uint32_t unshifted(uint32_t symbol) {
  // A symbol that is not in the table comes back unchanged: '@' gives '2', and '2' or 'a' stays as
  // it is.
  static const std::map<uint32_t, uint32_t> shifted{
      {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
      {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
      {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'}};
  auto it = shifted.find(symbol);
  return it != shifted.end() ? it->second : symbol;
}

// Some Qt keys share a keysym (Tab and Backtab, Meta and Super_L), so the reverse lookup has to
// pick one of them.
const std::map<int, uint32_t>& specialKeys() {
  static const std::map<int, uint32_t> special{
      {Qt::Key_Return, 0xff0d},     {Qt::Key_Enter, 0xff8d},   {Qt::Key_Tab, 0xff09},   {Qt::Key_Backtab, 0xff09},
      {Qt::Key_Backspace, 0xff08},  {Qt::Key_Escape, 0xff1b},  {Qt::Key_Help, 0xff6a},  {Qt::Key_Home, 0xff50},
      {Qt::Key_PageUp, 0xff55},     {Qt::Key_Delete, 0xffff},  {Qt::Key_End, 0xff57},   {Qt::Key_PageDown, 0xff56},
      {Qt::Key_Left, 0xff51},       {Qt::Key_Right, 0xff53},   {Qt::Key_Down, 0xff54},  {Qt::Key_Up, 0xff52},
      {Qt::Key_Shift, 0xffe1},      {Qt::Key_Control, 0xffe3}, {Qt::Key_Meta, 0xffeb},  {Qt::Key_Super_L, 0xffeb},
      {Qt::Key_Super_R, 0xffec},    {Qt::Key_Alt, 0xffe9},     {Qt::Key_AltGr, 0xfe03}, {Qt::Key_CapsLock, 0xffe5},
      {Qt::Key_Mode_switch, 0xff7e}};
  return special;
}

constexpr uint32_t firstFunctionKeysym = 0xffbe; // F1

} // namespace

std::optional<uint32_t> keysymOfQtKey(int key) {
  // Printable ASCII Qt keys are their own character codes, so Qt's uppercase letter keys stay
  // uppercase here.
  if (key >= 0x20 && key <= 0x7e) return unshifted(uint32_t(key));
  // The F keys are contiguous on both sides: Key_F3 gives firstFunctionKeysym + 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return firstFunctionKeysym + uint32_t(key - Qt::Key_F1);
  auto it = specialKeys().find(key);
  if (it != specialKeys().end()) return it->second;
  return std::nullopt;
}

std::optional<int> qtKeyOfKeysym(uint32_t keysym) {
  // Lowercase keysyms fold to Qt's uppercase letter keys: 'q' gives 'Q'.
  if (keysym >= 'a' && keysym <= 'z') return int(keysym - 'a' + 'A');
  if (keysym >= 0x20 && keysym <= 0x7e) return int(keysym);
  if (keysym >= firstFunctionKeysym && keysym < firstFunctionKeysym + 20)
    return Qt::Key_F1 + int(keysym - firstFunctionKeysym);
  // The first Qt key of a keysym (Return, not Enter; Tab, not Backtab).
  for (const auto& [key, sym] : specialKeys())
    if (sym == keysym) return key;
  return std::nullopt;
}

QString text(const HotkeyPreference& preference) {
  Qt::KeyboardModifiers modifiers;
  if (preference.modifiers & HotkeyPreference::command) modifiers |= Qt::MetaModifier;
  if (preference.modifiers & HotkeyPreference::option) modifiers |= Qt::AltModifier;
  if (preference.modifiers & HotkeyPreference::shift) modifiers |= Qt::ShiftModifier;
  if (preference.modifiers & HotkeyPreference::control) modifiers |= Qt::ControlModifier;
  std::optional<int> key;
  // key stays empty when MacKeyCodes knows no keysym for the code, or when that keysym has no Qt
  // key here.
  if (auto keysym = MacKeyCodes::keysymFor(preference.keyCode)) key = qtKeyOfKeysym(*keysym);
  if (key) return QKeySequence(QKeyCombination(modifiers, Qt::Key(*key))).toString(QKeySequence::NativeText);
  // A code with no key here: the modifiers in the same notation, then the code's name.
  QString prefix = QKeySequence(QKeyCombination(modifiers, Qt::Key_A)).toString(QKeySequence::NativeText);
  prefix.chop(1);
  return prefix + QString::fromStdString(HotkeyPreference::keyName(preference.keyCode));
}

} // namespace ombrino::KeyNotation
