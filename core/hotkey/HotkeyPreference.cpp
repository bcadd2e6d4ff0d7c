/*
 * Stores, reads and shows the capture key combination. load takes the bytes under the hot-key
 * settings key and decodes them as a JSON object with integer keyCode and modifiers; save writes
 * encodeHotkey's text back under the same key. displayString puts modifier symbols before
 * keyName's label, and fromKeyEvent turns a recorded key event's window-system flags into the
 * hot-key modifier bits.
 */
#include "core/hotkey/HotkeyPreference.hpp"

#include "core/base/JsonDecode.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/storage/SettingsKeys.hpp"

#include <map>

namespace ombrino {

std::string HotkeyPreference::defaultsKey() { return SettingsKeys::hotkey(); }

HotkeyPreference HotkeyPreference::load(DefaultsStore& defaults) {
  auto bytes = defaults.data(defaultsKey());
  if (!bytes) return {};
  auto stored = decodeHotkey(*bytes);
  // A stored combination without modifier bits is treated as missing, so the default ⌥⇧2 applies
  // instead of a bare key.
  if (!stored || stored->modifiers == 0) return {};
  return *stored;
}

void HotkeyPreference::save(DefaultsStore& defaults) const { defaults.setData(defaultsKey(), encodeHotkey(*this)); }

std::string encodeHotkey(const HotkeyPreference& preference) {
  // ordered_json keeps insertion order, so the text always starts with keyCode, then modifiers.
  nlohmann::ordered_json object;
  object["keyCode"] = preference.keyCode;
  object["modifiers"] = preference.modifiers;
  return object.dump();
}

std::optional<HotkeyPreference> decodeHotkey(std::string_view bytes) {
  try {
    auto object = JsonDecode::parseObject(bytes);
    int64_t keyCode = JsonDecode::integer(object, "keyCode");
    int64_t modifiers = JsonDecode::integer(object, "modifiers");
    // Values outside 0 to UINT32_MAX would wrap in the casts below, so they reject the whole
    // record: a keyCode of -1 gives nothing, not 4294967295.
    if (keyCode < 0 || keyCode > int64_t(UINT32_MAX) || modifiers < 0 || modifiers > int64_t(UINT32_MAX))
      return std::nullopt;
    return HotkeyPreference{uint32_t(keyCode), uint32_t(modifiers)};
  } catch (const JsonDecodeError&) {
    return std::nullopt;
  }
}

std::string HotkeyPreference::displayString() const {
  std::string text;
  // Symbols come in a fixed order whatever the bits: modifiers 0xA00 with key code 19 give "⌥⇧2".
  if (modifiers & command) text += "\u2318";
  if (modifiers & option) text += "\u2325";
  if (modifiers & shift) text += "\u21E7";
  if (modifiers & control) text += "\u2303";
  return text + keyName(keyCode);
}

std::string HotkeyPreference::keyName(uint32_t keyCode) {
  // clang-format off
  static const std::map<uint32_t, std::string> names{
      {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
      {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"},
      {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"},
      {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"}, {36, "Return"},
      {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"},
      {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Space"}, {50, "`"}, {51, "Delete"}, {53, "Esc"},
      {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"},
      {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {106, "F16"}, {107, "F14"}, {109, "F10"},
      {111, "F12"}, {113, "F15"}, {114, "Help"}, {115, "Home"}, {116, "Page Up"}, {117, "Fwd Delete"},
      {118, "F4"}, {119, "End"}, {120, "F2"}, {121, "Page Down"}, {122, "F1"}, {123, "\u2190"},
      {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}};
  // clang-format on
  auto it = names.find(keyCode);
  // Codes without an entry, such as 10, show as "Key 10".
  return it != names.end() ? it->second : "Key " + std::to_string(keyCode);
}

std::optional<HotkeyPreference> HotkeyPreference::fromKeyEvent(uint16_t keyCode, uint64_t modifierFlags) {
  // Key codes 54 through 63 are rejected before any flag is looked at.
  if (keyCode >= 54 && keyCode <= 63) return std::nullopt;
  uint32_t bits = 0;
  // Only these four flags are carried over, each to its hot-key bit; commandFlag with shiftFlag
  // (0x120000) becomes 0x300.
  if (modifierFlags & commandFlag) bits |= command;
  if (modifierFlags & optionFlag) bits |= option;
  if (modifierFlags & shiftFlag) bits |= shift;
  if (modifierFlags & controlFlag) bits |= control;
  if (bits == 0) return std::nullopt;
  return HotkeyPreference{keyCode, bits};
}

} // namespace ombrino
