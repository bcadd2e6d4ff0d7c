#pragma once
#include <string>
#include <string_view>

namespace ombrino::DesktopWords {

// How the desktop is called in what the user reads, from XDG_CURRENT_DESKTOP (a list such
// as "ubuntu:GNOME"): "GNOME", "KDE Plasma", the compositor's own name, or "" when unknown.
std::string name(std::string_view currentDesktop);

// Where on this desktop a key is bound to a command, as a place to name after "in": GNOME's
// and Plasma's settings pages, the compositor's configuration line, else "its keyboard
// settings".
std::string shortcutSettings(std::string_view currentDesktop);

// The status line of a desktop that gives apps no global hot key: where to bind
// `ombrino capture` instead.
std::string noGlobalHotkey(std::string_view currentDesktop);

} // namespace ombrino::DesktopWords
