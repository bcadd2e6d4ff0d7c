/*
 * Turns an XDG_CURRENT_DESKTOP list into wording for the user. Each public function parses the
 * list again through identify, and noGlobalHotkey joins the desktop's name with the place where
 * keys are bound.
 */
#include "platform/linux/DesktopWords.hpp"

#include <vector>

namespace ombrino::DesktopWords {

namespace {

enum class Desktop { unknown, gnome, plasma, sway, hyprland, other };

// The first entry of the list that is known, else the first entry.
std::pair<Desktop, std::string> identify(std::string_view list) {
  std::vector<std::string> entries;
  // The loop runs while start equals list.size(), so a final entry with no trailing colon is still
  // taken. Empty parts, as in "a::b", are skipped. For "ubuntu:GNOME" the entries are "ubuntu" and
  // "GNOME", giving gnome.
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) entries.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& entry : entries) {
    if (entry == "GNOME") return {Desktop::gnome, "GNOME"};
    if (entry == "KDE") return {Desktop::plasma, "KDE Plasma"};
    if (entry == "sway") return {Desktop::sway, "sway"};
    if (entry == "Hyprland") return {Desktop::hyprland, "Hyprland"};
  }
  // An empty list, or one made only of colons, gives unknown with an empty name.
  if (entries.empty()) return {Desktop::unknown, ""};
  return {Desktop::other, entries.front()};
}

} // namespace

std::string name(std::string_view currentDesktop) { return identify(currentDesktop).second; }

std::string shortcutSettings(std::string_view currentDesktop) {
  switch (identify(currentDesktop).first) {
  case Desktop::gnome: return "Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts";
  case Desktop::plasma: return "System Settings › Keyboard › Shortcuts › Add New › Command or Script";
  case Desktop::sway: return "sway’s configuration (a line “bindsym <keys> exec ombrino capture”)";
  case Desktop::hyprland: return "hyprland.conf (a line “bind = <keys>, exec, ombrino capture”)";
  default: return "its keyboard settings";
  }
}

std::string noGlobalHotkey(std::string_view currentDesktop) {
  const auto desktop = name(currentDesktop);
  // An empty name becomes "This desktop", so an empty list gives "This desktop gives apps … in its
  // keyboard settings."
  return (desktop.empty() ? "This desktop" : desktop) +
         " gives apps no global hot key — bind the command “ombrino capture” to a key in " +
         shortcutSettings(currentDesktop) + ".";
}

} // namespace ombrino::DesktopWords
