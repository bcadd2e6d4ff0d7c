// The status of a desktop without global hot keys names where that desktop binds a command.
#include "platform/linux/DesktopWords.hpp"

#include <gtest/gtest.h>

namespace ombrino {
namespace {

// Each case pairs a desktop name string with the whole sentence expected. "ubuntu:GNOME" shows
// that a colon-separated list resolves to its GNOME part. The empty string falls back to the
// generic wording. The unknown "LXQt" gets the same generic advice but keeps its own name.
TEST(DesktopWords, NoGlobalHotKeySaysWhereThisDesktopBindsOne) {
  const struct {
    const char* currentDesktop;
    std::string expected;
  } cases[] = {
      {"ubuntu:GNOME",
       "GNOME gives apps no global hot key — bind the command “ombrino capture” to a key in Settings › Keyboard › "
       "View and Customize Shortcuts › Custom Shortcuts."},
      {"KDE",
       "KDE Plasma gives apps no global hot key — bind the command “ombrino capture” to a key in System Settings › "
       "Keyboard › Shortcuts › Add New › Command or Script."},
      {"sway",
       "sway gives apps no global hot key — bind the command “ombrino capture” to a key in sway’s configuration (a "
       "line “bindsym <keys> exec ombrino capture”)."},
      {"", "This desktop gives apps no global hot key — bind the command “ombrino capture” to a key in its keyboard "
           "settings."},
      {"LXQt", "LXQt gives apps no global hot key — bind the command “ombrino capture” to a key in its keyboard "
               "settings."},
  };
  for (const auto& c : cases) {
    // Labels any failure with the desktop string, so the loop shows which case broke; the empty
    // case carries an empty label.
    SCOPED_TRACE(c.currentDesktop);
    EXPECT_EQ(DesktopWords::noGlobalHotkey(c.currentDesktop), c.expected);
  }
}

} // namespace
} // namespace ombrino
