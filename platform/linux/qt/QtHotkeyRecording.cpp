/*
 * Turns a Qt key event into a stored macOS key code plus modifier flags. It first tries the X
 * keyboard map's base symbol for the scan code, falls back to the Qt key, and then maps each
 * modifier to a flag.
 */
#include "platform/linux/qt/QtHotkeyRecording.hpp"

#include "platform/linux/MacKeyCodes.hpp"
#include "platform/linux/qt/KeyNotation.hpp"
#include "platform/linux/x11/XcbHotkeyService.hpp"

#include <QGuiApplication>
#include <QKeyEvent>

namespace ombrino {

std::optional<RecordedKey> recordedKey(const QKeyEvent& event) {
  std::optional<uint32_t> code;
  // On X11 the physical key's first-level symbol identifies it regardless of shift.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // X keycodes fit in one byte, so scan codes of 0 or 256 and above skip the X lookup. A missing
  // application, an application not on X11, or a keysym of 0 does too.
  if (x11 && x11->connection() && event.nativeScanCode() > 0 && event.nativeScanCode() < 256)
    if (uint32_t keysym = baseKeysym(x11->connection(), uint8_t(event.nativeScanCode())))
      code = MacKeyCodes::keyCodeFor(keysym);
  // The fallback works from the Qt key, whose shifted symbols are unshifted: '@' becomes '2'.
  if (!code)
    if (auto keysym = KeyNotation::keysymOfQtKey(event.key())) code = MacKeyCodes::keyCodeFor(*keysym);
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
  // Without a key code there is no preference to build.
  if (!key) return std::nullopt;
  return HotkeyPreference::fromKeyEvent(key->keyCode, key->modifierFlags);
}

} // namespace ombrino
