// Against a real headless GNOME Shell with GNOME's portal (tests/support/gnome-session), run
// as an unprivileged user: the first capture, with nothing stored and nobody answering the
// desktop's question, ends in bounded time saying so; once allowed, captures come through
// and the portal's file does not stay behind.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ombrino::test {
namespace {

TEST(GnomeSession, AnUnansweredQuestionEndsInTimeAndAnAllowedCaptureComesThrough) {
  if (::geteuid() == 0) GTEST_SKIP() << "root: run through tests/support/unprivileged";
  for (const char* program : {"gnome-shell", "/usr/libexec/xdg-desktop-portal-gnome", "dbus-run-session"})
    if (runCommand("command -v '" + std::string(program) + "' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no GNOME session here: " << program;
  TempDir dir;
  writeFile(dir / "inside.sh", R"sh(ombrino=$1 dir=$2
start=$(date +%s)
"$ombrino" shot --rect 100,60,320,200 -o "$dir/first.png"
echo "first capture: $(($(date +%s) - start)) s"
dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
  /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
  string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null
"$ombrino" shot --rect 100,60,320,200 -o "$dir/allowed.png"
ls "$HOME"
)sh");
  const std::string out = commandOutput("'" + (sourceTree() / "tests/support/gnome-session").string() + "' '" +
                                        dir.path().string() + "' bash '" + (dir / "inside.sh").string() + "' '" +
                                        ombrinoExecutable().string() + "' '" + dir.path().string() + "' 2>&1");
  EXPECT_NE(out.find("GNOME is asking whether Ombrino may take screenshots. Choose Allow in its dialog, then capture "
                     "again."),
            std::string::npos)
      << out;
  const auto seconds = out.find("first capture: ");
  ASSERT_NE(seconds, std::string::npos) << out;
  EXPECT_LT(std::stoi(out.substr(seconds + 15)), 50) << out; // 30 s and the portal's start on a loaded machine
  EXPECT_NE(out.find("allowed.png: 320 x 200 pixels"), std::string::npos) << out;
  EXPECT_EQ(out.find("Screenshot"), std::string::npos) << "the portal's file stayed: " << out;
}

} // namespace
} // namespace ombrino::test
