#include "platform/linux/MacKeyCodes.hpp"

#include <utility>

namespace ombrino::MacKeyCodes {
namespace {

// (macOS virtual key code, X keysym)
// clang-format off
constexpr std::pair<uint32_t, uint32_t> table[] = {
    {0, 'a'},     {1, 's'},     {2, 'd'},     {3, 'f'},     {4, 'h'},     {5, 'g'},     {6, 'z'},
    {7, 'x'},     {8, 'c'},     {9, 'v'},     {11, 'b'},    {12, 'q'},    {13, 'w'},    {14, 'e'},
    {15, 'r'},    {16, 'y'},    {17, 't'},    {18, '1'},    {19, '2'},    {20, '3'},    {21, '4'},
    {22, '6'},    {23, '5'},    {24, '='},    {25, '9'},    {26, '7'},    {27, '-'},    {28, '8'},
    {29, '0'},    {30, ']'},    {31, 'o'},    {32, 'u'},    {33, '['},    {34, 'i'},    {35, 'p'},
    {36, 0xff0d}, {37, 'l'},    {38, 'j'},    {39, '\''},   {40, 'k'},    {41, ';'},    {42, '\\'},
    {43, ','},    {44, '/'},    {45, 'n'},    {46, 'm'},    {47, '.'},    {48, 0xff09}, {49, ' '},
    {50, '`'},    {51, 0xff08}, {53, 0xff1b}, {114, 0xff6a}, {115, 0xff50}, {116, 0xff55}, {117, 0xffff},
    {119, 0xff57}, {121, 0xff56}, {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},
    // F1 to F20 (0xffbe + n - 1)
    {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3}, {98, 0xffc4},
    {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9}, {105, 0xffca}, {107, 0xffcb},
    {113, 0xffcc}, {106, 0xffcd}, {64, 0xffce}, {79, 0xffcf}, {80, 0xffd0}, {90, 0xffd1},
    {76, 0xff8d},  // keypad Enter
};
// clang-format on

// Modifier keys, so a recorder can tell them from ordinary keys.
// clang-format off
constexpr std::pair<uint32_t, uint32_t> modifierKeys[] = {
    {55, 0xffeb}, {54, 0xffec},  // Super_L, Super_R: command
    {56, 0xffe1}, {60, 0xffe2},  // Shift_L, Shift_R
    {57, 0xffe5},                // Caps_Lock
    {58, 0xffe9}, {61, 0xffea},  // Alt_L, Alt_R: option
    {58, 0xffe7}, {61, 0xffe8},  // Meta_L, Meta_R
    {59, 0xffe3}, {62, 0xffe4},  // Control_L, Control_R
    {61, 0xfe03},                // ISO_Level3_Shift (AltGr)
    {63, 0xff7e},                // Mode_switch
};
// clang-format on

} // namespace

std::optional<uint32_t> keysymFor(uint32_t macKeyCode) {
  for (auto [code, keysym] : table)
    if (code == macKeyCode) return keysym;
  return std::nullopt;
}

std::optional<uint32_t> keyCodeFor(uint32_t keysym) {
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  for (auto [code, sym] : table)
    if (sym == keysym) return code;
  for (auto [code, sym] : modifierKeys)
    if (sym == keysym) return code;
  return std::nullopt;
}

} // namespace ombrino::MacKeyCodes
