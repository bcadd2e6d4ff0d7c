/*
 * Turns macOS key codes and modifier bits into passive X key grabs on the root window, and
 * matching key events back into handler calls. registerHotkey resolves keycodes, refuses
 * combinations already held, grabs each lock state and stores the grab under a new reference.
 * handleEvent matches presses against the stored grabs and suppresses auto-repeat, and
 * unregisterHotkey and the destructor release grabs. The keycode table is refreshed on
 * MappingNotify.
 */
#include "platform/linux/x11/XcbHotkeyService.hpp"

#include "platform/linux/MacKeyCodes.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace ombrino {
namespace {

// The X protocol code for BadAccess, which the server returns when another client already holds
// the grab.
constexpr uint8_t badAccess = 10;
constexpr uint32_t numLockKeysym = 0xff7f;
// Only these modifiers take part in matching a press; Lock, Mod2, Mod3 and Mod5 bits in an event's
// state are dropped.
constexpr uint16_t relevantModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

XcbHotkeyService::XcbHotkeyService(xcb_connection_t* connection) : connection_(connection) {
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  symbols_ = xcb_key_symbols_alloc(connection_);
  readModifierMapping();
}

XcbHotkeyService::~XcbHotkeyService() {
  // Each grab leaves the map before it is ungrabbed; the flush sends the ungrab requests before
  // the symbol table is freed.
  while (!grabs_.empty()) {
    Grab grab = std::move(grabs_.begin()->second);
    grabs_.erase(grabs_.begin());
    ungrab(grab);
  }
  xcb_flush(connection_);
  xcb_key_symbols_free(symbols_);
}

uint16_t XcbHotkeyService::xModifiers(uint32_t macModifiers) {
  uint16_t mask = 0;
  if (macModifiers & MacKeyCodes::shiftBit) mask |= XCB_MOD_MASK_SHIFT;
  if (macModifiers & MacKeyCodes::controlBit) mask |= XCB_MOD_MASK_CONTROL;
  if (macModifiers & MacKeyCodes::optionBit) mask |= XCB_MOD_MASK_1;
  if (macModifiers & MacKeyCodes::commandBit) mask |= XCB_MOD_MASK_4;
  return mask;
}

// NumLock sits on whichever modifier the keymap gives it (Mod2 almost everywhere).
void XcbHotkeyService::readModifierMapping() {
  numLockMask_ = XCB_MOD_MASK_2;
  xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols_, numLockKeysym);
  auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
  if (numLock && reply) {
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    int perModifier = reply->keycodes_per_modifier;
    // Scans all 8 modifier rows; a row holding any NumLock keycode sets the mask to that
    // modifier's bit, the last match winning, e.g. row 4 gives 1 << 4, Mod2. With no match the
    // Mod2 default stays.
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int i = 0; i < perModifier; ++i)
        for (const xcb_keycode_t* k = numLock; *k != XCB_NO_SYMBOL; ++k)
          if (map[modifier * perModifier + i] == *k) numLockMask_ = uint16_t(1u << modifier);
  }
  std::free(reply);
  std::free(numLock);
}

std::vector<uint16_t> XcbHotkeyService::lockVariants() const {
  // Four masks, so each key is grabbed four times: with no lock, CapsLock, NumLock, and both.
  return {0, XCB_MOD_MASK_LOCK, numLockMask_, uint16_t(XCB_MOD_MASK_LOCK | numLockMask_)};
}

HotkeyService::Registration XcbHotkeyService::registerHotkey(uint32_t keyCode, uint32_t modifiers,
                                                             HotkeyIdentifier identifier) {
  auto keysym = MacKeyCodes::keysymFor(keyCode);
  if (!keysym) return {HotkeyStatus::invalid, std::nullopt};
  Grab grab{{}, xModifiers(modifiers), identifier};
  // A keysym can sit on several keycodes; each distinct one is grabbed, and none at all makes the
  // combination invalid.
  if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, *keysym)) {
    for (const xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k)
      if (std::find(grab.keycodes.begin(), grab.keycodes.end(), *k) == grab.keycodes.end()) grab.keycodes.push_back(*k);
    std::free(codes);
  }
  if (grab.keycodes.empty()) return {HotkeyStatus::invalid, std::nullopt};
  // X grants a client the same grab twice, yet only one registration could ever see its
  // presses: a combination held under another identifier is taken.
  if (holds(grab)) return {HotkeyStatus::alreadyTaken, std::nullopt};

  std::vector<xcb_void_cookie_t> cookies;
  for (uint8_t keycode : grab.keycodes)
    for (uint16_t lock : lockVariants())
      cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, uint16_t(grab.modifiers | lock), keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  // Every cookie is checked, so no error is left to surface later in the event stream.
  int32_t status = HotkeyStatus::handled;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      // Only the first error decides the status: BadAccess gives alreadyTaken, any other code
      // gives invalid.
      if (status == HotkeyStatus::handled)
        status = error->error_code == badAccess ? HotkeyStatus::alreadyTaken : HotkeyStatus::invalid;
      std::free(error);
    }
  }
  if (status != HotkeyStatus::handled) {
    // Ungrabbing every variant also releases the ones this request did obtain, so a failed
    // registration holds nothing.
    ungrab(grab);
    xcb_flush(connection_);
    return {status, std::nullopt};
  }
  // References start at 1 and only grow, so a released reference is not handed out again.
  uint64_t reference = nextReference_++;
  grabs_[reference] = std::move(grab);
  return {HotkeyStatus::handled, reference};
}

void XcbHotkeyService::unregisterHotkey(uint64_t reference) {
  auto it = grabs_.find(reference);
  if (it == grabs_.end()) return;
  Grab grab = std::move(it->second);
  grabs_.erase(it);
  ungrab(grab);
  xcb_flush(connection_);
  // Its release may now go elsewhere; a later press must not pass for a repeat.
  for (uint8_t keycode : grab.keycodes) held_.erase(keycode);
}

bool XcbHotkeyService::holds(const Grab& wanted) const {
  return std::any_of(grabs_.begin(), grabs_.end(), [&](const auto& entry) {
    const Grab& held = entry.second;
    return held.modifiers == wanted.modifiers &&
           std::find_first_of(held.keycodes.begin(), held.keycodes.end(), wanted.keycodes.begin(),
                              wanted.keycodes.end()) != held.keycodes.end();
  });
}

void XcbHotkeyService::ungrab(const Grab& grab) {
  for (uint8_t keycode : grab.keycodes)
    for (uint16_t lock : lockVariants()) xcb_ungrab_key(connection_, keycode, root_, uint16_t(grab.modifiers | lock));
}

bool XcbHotkeyService::installEventHandler(HotkeyEventHandler handler) {
  handler_ = handler;
  return true;
}

bool XcbHotkeyService::handleEvent(const void* xcbGenericEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbGenericEvent);
  // The top bit marks events delivered by SendEvent; masking it lets those match too.
  uint8_t type = event->response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    xcb_refresh_keyboard_mapping(
        symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(const_cast<xcb_generic_event_t*>(event)));
    // After the keycode table is refreshed, false is returned because a mapping change is not a
    // hot key press.
    return false;
  }
  if (type == XCB_KEY_RELEASE) {
    const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
    // Releases of keys not in held_ are not ours. A grabbed release records its time, so an
    // auto-repeat press with the same time is recognised.
    if (!held_.erase(release->detail)) return false;
    releasedAt_[release->detail] = release->time;
    return true;
  }
  if (type != XCB_KEY_PRESS) return false;
  const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
  // Example: Control+Shift with CapsLock on arrives as Shift|Lock|Control; masking leaves
  // Shift|Control, which matches a grab of those two.
  uint16_t state = press->state & relevantModifiers;
  for (const auto& [reference, grab] : grabs_) {
    if (grab.modifiers != state ||
        std::find(grab.keycodes.begin(), grab.keycodes.end(), press->detail) == grab.keycodes.end())
      continue;
    auto released = releasedAt_.find(press->detail);
    // A press is a repeat when its key is still held, or when it has the same time as that key's
    // last release. Either way the press is consumed, but only a first press reaches the handler.
    bool repeat = held_.count(press->detail) || (released != releasedAt_.end() && released->second == press->time);
    held_.insert(press->detail);
    if (!repeat && handler_) {
      HotkeyEvent hotkeyEvent{grab.identifier, 0};
      handler_(&hotkeyEvent);
    }
    return true;
  }
  return false;
}

uint32_t baseKeysym(xcb_connection_t* connection, uint8_t keycode) {
  // Allocates a fresh symbol table on each call, so no service object is needed; column 0 is the
  // unshifted level.
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  if (!symbols) return 0;
  uint32_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, 0);
  xcb_key_symbols_free(symbols);
  return keysym;
}

} // namespace ombrino
