// Against a real headless KWin with KDE's own portal (tests/support/kwin-session), run as an
// unprivileged user: captures come from KWin's screenshot interface (with no ~/Pictures, where
// KDE's portal cannot save its picture), and the hot key binds as the combination it shows
// and fires.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ombrino::test {
namespace {

bool onPath(const std::string& program) { return runCommand("command -v '" + program + "' >/dev/null 2>&1") == 0; }

TEST(KWinSession, CapturesThroughKWinAndTheHotKeyBindsAsShownAndFires) {
  if (::geteuid() == 0) GTEST_SKIP() << "root: run through tests/support/unprivileged";
  for (const char* program :
       {"kwin_wayland", "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "dbus-run-session"})
    if (!onPath(program)) GTEST_SKIP() << "no KWin session here: " << program;
  TempDir dir;
  const auto app = ombrinoExecutable().parent_path();
  // Alt+Shift+2 is kept as Alt+@ (Qt::AltModifier | Qt::Key_At), what the keys produce.
  writeFile(dir / "inside.sh", R"sh(app=$1 dir=$2
"$app/ombrino" shot --rect 100,60,320,200 -o "$dir/shot.png"
"$app/ombrino" >"$dir/app.log" 2>&1 &
for _ in $(seq 100); do
  "$app/ombrino" status 2>/dev/null | head -1 | grep -q . && break
  sleep 0.2
done
echo "status: $("$app/ombrino" status | head -1)"
bus="dbus-send --session --print-reply --dest=org.kde.kglobalaccel /component/ombrino"
$bus org.kde.kglobalaccel.Component.allShortcutInfos | grep -m1 int32
$bus org.kde.kglobalaccel.Component.invokeShortcut string:capture-1 >/dev/null
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.kde.KWin /WindowsRunner org.kde.krunner1.Match string:Ombrino |
    grep -q "Ombrino region picker" && echo "picker open" && break
  sleep 0.2
done
kill %1
)sh");
  const std::string out =
      commandOutput("'" + (sourceTree() / "tests/support/kwin-session").string() + "' '" + dir.path().string() + "' '" +
                    app.string() + "' bash '" + (dir / "inside.sh").string() + "' '" + app.string() + "' '" +
                    dir.path().string() + "' 2>&1");
  EXPECT_NE(out.find("320 x 200 pixels"), std::string::npos) << out;
  EXPECT_NE(out.find("status: Ready."), std::string::npos) << out;
  EXPECT_NE(out.find("int32 134217792"), std::string::npos) << out;
  EXPECT_NE(out.find("picker open"), std::string::npos) << out;
}

} // namespace
} // namespace ombrino::test
